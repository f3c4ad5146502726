/*
 * Generates the repeatable noise that dithers float samples before a bit-depth reduction.
 * apply_dither starts a fresh generator on each call and takes two draws per sample, so the noise
 * depends on sample position alone.
 */
#include "core/deliver/pcm.h"

#include <bit>
#include <cmath>

namespace tolvane {

namespace {

// 24 bits of a 64-bit draw as a uniform number in [0, 1).
constexpr int kUniformShift = 40;
constexpr float kUniformScale = 1.0f / 16777216.0f;  // 2^-24

}  // namespace

Xoshiro256pp::Xoshiro256pp()
    : s_{0x70638658BBEEC8A3ull, 0x15FC5D1141C76205ull, 0xCF02593A852F7A80ull, 0x7315BA256DDEE8F8ull} {}

std::uint64_t Xoshiro256pp::next() {
    const std::uint64_t result = std::rotl(s_[0] + s_[3], 23) + s_[0];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = std::rotl(s_[3], 45);
    return result;
}

void apply_dither(std::span<float> samples, std::uint32_t depth) {
    // For 16 bits this is 2^-15, one integer step at full scale 1.0.
    const float step = static_cast<float>(std::ldexp(1.0, -(static_cast<int>(depth) - 1)));
    Xoshiro256pp rng;
    for (float& sample : samples) {
        const float u1 = static_cast<float>(rng.next() >> kUniformShift) * kUniformScale;
        const float u2 = static_cast<float>(rng.next() >> kUniformShift) * kUniformScale;
        // Subtracting two uniform draws gives a triangular spread around zero, strictly within one
        // step.
        sample += (u1 - u2) * step;
    }
}

}  // namespace tolvane

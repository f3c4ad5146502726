#pragma once
// Sample-level pieces of rendering: the triangular dither added before a
// bit-depth reduction and the conversion of float samples to integers.

#include <cmath>
#include <cstdint>
#include <span>

namespace tolvane {

// The xoshiro256++ generator; every dithered render starts from the same
// state, so the same input always gives the same file.
class Xoshiro256pp {
public:
    Xoshiro256pp();
    std::uint64_t next();

private:
    std::uint64_t s_[4];
};

// Adds triangular (TPDF) dither with a peak of one step of `depth` bits to
// every sample, in place; nothing is clipped.
void apply_dither(std::span<float> samples, std::uint32_t depth);

// x × max in single precision, rounded half away from zero and clamped to
// −(max + 1) … max; NaN gives 0. Inline: it runs once per sample written.
inline std::int32_t float_to_int(float x, float max) {
    if (std::isnan(x)) return 0;
    // The product is taken in single precision; widened to double, adding
    // one half is exact, so truncation rounds half away from zero.
    const double v = static_cast<double>(x * max);
    const double top = static_cast<double>(max);
    if (v >= top) return static_cast<std::int32_t>(max);
    if (v <= -top - 1.0) return -static_cast<std::int32_t>(max) - 1;
    return v >= 0.0 ? static_cast<std::int32_t>(v + 0.5) : -static_cast<std::int32_t>(-v + 0.5);
}

// The sample as a 16-bit (max 32767) or 24-bit (max 8388607) integer.
inline std::int32_t float_to_int16(float x) { return float_to_int(x, 32767.0f); }
inline std::int32_t float_to_int24(float x) { return float_to_int(x, 8388607.0f); }

}  // namespace tolvane

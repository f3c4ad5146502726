#pragma once
// Sample-level pieces of rendering: the triangular dither added before a
// bit-depth reduction and the conversion of float samples to integers.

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

// x × (2^(bits-1) − 1) in single precision, rounded half away from zero and
// clamped to the integer range; NaN gives 0.
std::int32_t float_to_int16(float x);
std::int32_t float_to_int24(float x);

}  // namespace tolvane

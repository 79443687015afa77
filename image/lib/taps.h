#pragma once
// Resampling weights along one axis, shared by resize and printimage.

#include <cstdint>
#include <vector>

namespace imglib {

// For every result position along one axis: the first source position and the weights of the
// consecutive source positions that make it. The weights of one result position sum to 1.
struct Taps {
    std::vector<int32_t> first;
    std::vector<int32_t> start; // index into weights; start[i + 1] - start[i] taps
    std::vector<float> weights;
};

// Weights from `from` source positions to `to` result positions: the area each result position
// covers when shrinking (an exact box filter), linear between the two nearest source centres
// when enlarging. Throws std::bad_alloc when memory runs out.
Taps MakeTaps(int32_t from, int32_t to);

} // namespace imglib

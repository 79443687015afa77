#pragma once
// Resampling weights along one axis, shared by resize and printimage, and scaling from a
// source that is read a row at a time.

#include "image/lib/imglib.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// One row of `Channels` interleaved values a position (bytes or sums) scaled across into
// `width` positions of `Channels` sums each.
template <int Channels, typename Value>
inline void ScaleAcross(const Value* row, const Taps& across, int32_t width, float* out) {
    const int32_t* first = across.first.data();
    const int32_t* start = across.start.data();
    const float* weights = across.weights.data();
    for (int32_t i = 0; i < width; ++i) {
        const Value* p = row + Channels * static_cast<ptrdiff_t>(first[i]);
        float sum[Channels] = {};
        for (int32_t k = start[i]; k < start[i + 1]; ++k, p += Channels) {
            const float w = weights[k];
            for (int c = 0; c < Channels; ++c)
                sum[c] += w * static_cast<float>(p[c]);
        }
        for (int c = 0; c < Channels; ++c)
            out[Channels * static_cast<ptrdiff_t>(i) + c] = sum[c];
    }
}

// A source row y as R, G, B bytes: a row held elsewhere, or one written into `scratch` (3 bytes
// a pixel of the source's width). Rows are asked in any order and from several threads at once.
using RowReader = std::function<const uint8_t*(int32_t y, uint8_t* scratch)>;

// Scales a width x height source given by its rows into a 24-bit result (allocated, of any
// size), as resize scales an image; kNoMemory when working memory runs out.
int32_t ScaleRows(int32_t width, int32_t height, const RowReader& rows, ImageDescriptor* result);

} // namespace imglib

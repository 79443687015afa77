#pragma once
// Inline helpers for the pixel routines: checking descriptors, reading and writing one pixel or
// one row at any depth, and finding the nearest palette entry through a cache.

#include "image/lib/imglib.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace imglib::px {

inline bool IsSupportedDepth(int32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

// An allocated image whose fields agree with each other. A palette may hold fewer entries than
// the depth allows; indices past its end read the (zeroed or stale) rest of the array.
inline bool IsUsable(const ImageDescriptor* image) {
    if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0 ||
        !IsSupportedDepth(image->bitsPerPixel))
        return false;
    const int32_t stride = RowStride(image->width, image->bitsPerPixel);
    if (stride < 0 || image->stride < stride)
        return false;
    return image->bitsPerPixel == 24 ||
           (image->paletteSize > 0 && image->paletteSize <= (1 << image->bitsPerPixel));
}

// Source and result: both usable, distinct, of the same size and depth.
inline bool IsMatchingPair(const ImageDescriptor* source, const ImageDescriptor* result) {
    return IsUsable(source) && IsUsable(result) && source != result &&
           source->pixels != result->pixels && source->width == result->width &&
           source->height == result->height && source->bitsPerPixel == result->bitsPerPixel;
}

inline const uint8_t* Row(const ImageDescriptor& image, int32_t y) {
    return image.pixels + static_cast<ptrdiff_t>(y) * image.stride;
}
inline uint8_t* Row(ImageDescriptor& image, int32_t y) {
    return image.pixels + static_cast<ptrdiff_t>(y) * image.stride;
}

// Palette index of pixel x in a row of 1, 4 or 8 bits.
inline uint8_t GetIndex(const uint8_t* row, int32_t x, int32_t bits) {
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default:
        return row[x];
    }
}

inline void SetIndex(uint8_t* row, int32_t x, int32_t bits, uint8_t value) {
    switch (bits) {
    case 1: {
        const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = (value & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (value & 0x0F));
        else
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (value << 4));
        break;
    default:
        row[x] = value;
    }
}

// Unpacks row y of a paletted image into one index byte per pixel.
inline void RowToIndices(const ImageDescriptor& image, int32_t y, uint8_t* indices) {
    const uint8_t* row = Row(image, y);
    const int32_t w = image.width;
    switch (image.bitsPerPixel) {
    case 8:
        std::memcpy(indices, row, static_cast<size_t>(w));
        break;
    case 4:
        for (int32_t x = 0; x < w; ++x)
            indices[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        break;
    default:
        for (int32_t x = 0; x < w; ++x)
            indices[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

// Packs one index byte per pixel into row y; the padding bits of the last byte become 0.
inline void IndicesToRow(ImageDescriptor& image, int32_t y, const uint8_t* indices) {
    uint8_t* row = Row(image, y);
    const int32_t w = image.width;
    switch (image.bitsPerPixel) {
    case 8:
        std::memcpy(row, indices, static_cast<size_t>(w));
        break;
    case 4:
        for (int32_t x = 0; x + 1 < w; x += 2)
            row[x >> 1] = static_cast<uint8_t>((indices[x] << 4) | (indices[x + 1] & 0x0F));
        if (w & 1)
            row[w >> 1] = static_cast<uint8_t>(indices[w - 1] << 4);
        break;
    default:
        for (int32_t byte = 0; byte < (w + 7) / 8; ++byte) {
            uint8_t bits = 0;
            const int32_t end = (byte * 8 + 8 < w) ? byte * 8 + 8 : w;
            for (int32_t x = byte * 8; x < end; ++x)
                bits |= static_cast<uint8_t>((indices[x] & 1) << (7 - (x & 7)));
            row[byte] = bits;
        }
    }
}

// Row y as R, G, B bytes (3 x width), whatever the depth.
inline void RowToRgb(const ImageDescriptor& image, int32_t y, uint8_t* rgb) {
    const int32_t w = image.width;
    if (image.bitsPerPixel == 24) {
        std::memcpy(rgb, Row(image, y), static_cast<size_t>(w) * 3);
        return;
    }
    const uint8_t* row = Row(image, y);
    if (image.bitsPerPixel == 8) {
        // The common paletted depth, without a depth test per pixel.
        for (int32_t x = 0; x < w; ++x, rgb += 3) {
            const Rgb& c = image.palette[row[x]];
            rgb[0] = c.red;
            rgb[1] = c.green;
            rgb[2] = c.blue;
        }
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        const Rgb& c = image.palette[GetIndex(row, x, image.bitsPerPixel)];
        rgb[3 * x] = c.red;
        rgb[3 * x + 1] = c.green;
        rgb[3 * x + 2] = c.blue;
    }
}

// Nearest palette entry (least squared RGB distance, lowest index on ties), always exact.
// A direct-mapped cache keyed by the whole colour answers repeated colours with one probe.
// Misses search only the candidates of the colour's cell (16 x 16 x 16 values): the entries
// that can be nearest to some colour of the cell, i.e. whose least distance to the cell is no
// more than the smallest greatest distance of any entry. Cells are filled on first use, their
// candidates nearest to the cell first, so a search stops at the first candidate that cannot
// come as near as the best found. One instance per thread.
class NearestPalette {
public:
    NearestPalette(const Rgb* palette, int32_t size)
        : palette_(palette), size_(size), keys_(kSlots, kEmpty), values_(kSlots, 0) {
        if (size_ > kBruteForceSize) {
            cellStart_.assign(kCells, -1);
            for (int i = 0; i < 256; ++i) {
                const Rgb& c = palette_[i < size_ ? i : 0];
                channels_[0][i] = c.red;
                channels_[1][i] = c.green;
                channels_[2][i] = c.blue;
            }
        }
    }

    uint8_t Find(uint8_t r, uint8_t g, uint8_t b) {
        const uint32_t key = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
        const uint32_t slot = (key * 2654435761u) >> (32 - kSlotBits);
        if (keys_[slot] == key)
            return values_[slot];
        const uint8_t best = Search(r, g, b);
        keys_[slot] = key;
        values_[slot] = best;
        return best;
    }

private:
    static constexpr int kSlotBits = 16;
    static constexpr size_t kSlots = size_t{1} << kSlotBits;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu; // never a 24-bit colour
    static constexpr int kBruteForceSize = 16;
    static constexpr int kCells = 16 * 16 * 16;

    int Distance(int i, int r, int g, int b) const {
        const int dr = palette_[i].red - r;
        const int dg = palette_[i].green - g;
        const int db = palette_[i].blue - b;
        return dr * dr + dg * dg + db * db;
    }

    uint8_t Search(int r, int g, int b) {
        int best = 0;
        int bestDistance = 1 << 30;
        if (cellStart_.empty()) {
            for (int i = 0; i < size_; ++i) {
                const int d = Distance(i, r, g, b);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            return static_cast<uint8_t>(best);
        }
        const int cell = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        if (cellStart_[cell] < 0)
            FillCell(cell);
        const auto first = static_cast<size_t>(cellStart_[cell]);
        const size_t end = first + cellCount_[cell];
        for (size_t k = first; k < end; ++k) {
            // A candidate is no nearer to the colour than to its cell, and the ones after it
            // are no nearer to the cell: none of them can beat or tie the best any more.
            if (candidateLeast_[k] > bestDistance)
                break;
            const int i = candidates_[k];
            const int d = Distance(i, r, g, b);
            if (d < bestDistance || (d == bestDistance && i < best)) {
                bestDistance = d;
                best = i;
            }
        }
        return static_cast<uint8_t>(best);
    }

    // The entries' least and greatest squared distances to the cell, over all 256 places (the
    // ones past the palette's end repeat entry 0, which leaves the threshold as it is), in a
    // loop without branches the compiler vectorises.
    void FillCell(int cell) {
        const int low[3] = {(cell >> 8) << 4, ((cell >> 4) & 15) << 4, (cell & 15) << 4};
        int32_t least[256];
        int32_t most[256];
        for (int i = 0; i < 256; ++i) {
            least[i] = 0;
            most[i] = 0;
        }
        for (int c = 0; c < 3; ++c) {
            const int32_t* value = channels_[c];
            const int32_t lowest = low[c];
            const int32_t highest = low[c] + 15;
            for (int i = 0; i < 256; ++i) {
                const int32_t v = value[i];
                const int32_t gap = std::max(lowest - v, 0) + std::max(v - highest, 0);
                const int32_t far = std::max(v - lowest, highest - v);
                least[i] += gap * gap;
                most[i] += far * far;
            }
        }
        int32_t threshold = most[0];
        for (int i = 1; i < 256; ++i)
            threshold = std::min(threshold, most[i]);
        const size_t first = candidates_.size();
        for (int i = 0; i < size_; ++i) {
            if (least[i] <= threshold) {
                candidates_.push_back(static_cast<uint8_t>(i));
                candidateLeast_.push_back(least[i]);
            }
        }
        // Nearest to the cell first (an insertion sort: cells hold a few dozen candidates).
        for (size_t k = first + 1; k < candidates_.size(); ++k) {
            const uint8_t index = candidates_[k];
            const int32_t distance = candidateLeast_[k];
            size_t j = k;
            for (; j > first && candidateLeast_[j - 1] > distance; --j) {
                candidates_[j] = candidates_[j - 1];
                candidateLeast_[j] = candidateLeast_[j - 1];
            }
            candidates_[j] = index;
            candidateLeast_[j] = distance;
        }
        cellStart_[cell] = static_cast<int32_t>(first);
        cellCount_[cell] = static_cast<uint16_t>(candidates_.size() - first);
    }

    const Rgb* palette_;
    int32_t size_;
    std::vector<uint32_t> keys_;
    std::vector<uint8_t> values_;
    std::vector<int32_t> cellStart_; // empty: small palettes are searched whole
    uint16_t cellCount_[kCells] = {};
    std::vector<uint8_t> candidates_;
    std::vector<int32_t> candidateLeast_; // each candidate's least squared distance to its cell
    int32_t channels_[3][256] = {};       // red, green and blue of each entry, for FillCell
};

// Luminance 0.299 R + 0.587 G + 0.114 B, rounded.
inline uint8_t Luminance(int r, int g, int b) {
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Runs fn(first, last) over [0, count) split into bands, one thread each, when there is enough
// work (pixels) to pay for the threads; otherwise on the calling thread. Returns false when a
// band threw (out of memory): no exception leaves a band or this function.
template <class Fn> [[nodiscard]] bool ForBands(int32_t count, int64_t pixels, Fn&& fn) {
    constexpr int64_t kMinPixelsPerThread = 1 << 20;
    std::atomic<bool> failed{false};
    auto band = [&fn, &failed](int32_t first, int32_t last) {
        try {
            fn(first, last);
        } catch (...) {
            failed = true;
        }
    };
    int64_t threads = std::thread::hardware_concurrency();
    if (threads > 8)
        threads = 8;
    if (threads > pixels / kMinPixelsPerThread)
        threads = pixels / kMinPixelsPerThread;
    if (threads > count)
        threads = count;
    if (threads <= 1) {
        band(0, count);
        return !failed;
    }
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<size_t>(threads - 1));
    } catch (...) {
        threads = 1; // no room even for the list: one band here
    }
    for (int64_t t = 1; t < threads; ++t) {
        const auto first = static_cast<int32_t>(count * t / threads);
        const auto last = static_cast<int32_t>(count * (t + 1) / threads);
        try {
            workers.emplace_back(band, first, last);
        } catch (...) { // no thread to be had: do the band here
            band(first, last);
        }
    }
    band(0, static_cast<int32_t>(count / threads));
    for (auto& worker : workers)
        worker.join();
    return !failed;
}

// dst := src for `bytes` bytes (the two must not overlap), in pieces over the band threads
// when large: one thread alone reaches only part of the memory's bandwidth, and a freshly
// mapped destination is faulted in by several threads at once.
inline void CopyBytes(uint8_t* dst, const uint8_t* src, size_t bytes) {
    constexpr size_t kPiece = size_t{64} << 10;
    const size_t pieces = (bytes + kPiece - 1) / kPiece;
    if (pieces < 2 || pieces > size_t{INT32_MAX}) {
        std::memcpy(dst, src, bytes);
        return;
    }
    // A copy costs about what a pass over as many bytes of 24-bit pixels costs.
    const bool done = ForBands(static_cast<int32_t>(pieces), static_cast<int64_t>(bytes / 3),
                               [&](int32_t first, int32_t last) {
                                   const size_t from = static_cast<size_t>(first) * kPiece;
                                   const size_t to =
                                       std::min(bytes, static_cast<size_t>(last) * kPiece);
                                   std::memcpy(dst + from, src + from, to - from);
                               });
    (void)done; // memcpy throws nothing, so every band ran
}

} // namespace imglib::px

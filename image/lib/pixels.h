#pragma once
// Inline helpers for the pixel routines: checking descriptors, reading and writing one pixel or
// one row at any depth, and finding the nearest palette entry through a cache.

#include "image/lib/imglib.h"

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
// more than the smallest greatest distance of any entry. Cells are filled on first use.
// One instance per thread.
class NearestPalette {
public:
    NearestPalette(const Rgb* palette, int32_t size)
        : palette_(palette), size_(size), keys_(kSlots, kEmpty), values_(kSlots, 0) {
        if (size_ > kBruteForceSize)
            cellStart_.assign(kCells, -1);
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
        const uint8_t* candidate = candidates_.data() + cellStart_[cell];
        const uint8_t* end = candidate + cellCount_[cell];
        for (; candidate != end; ++candidate) { // rising indices, so ties keep the lowest
            const int d = Distance(*candidate, r, g, b);
            if (d < bestDistance) {
                bestDistance = d;
                best = *candidate;
            }
        }
        return static_cast<uint8_t>(best);
    }

    void FillCell(int cell) {
        const int low[3] = {(cell >> 8) << 4, ((cell >> 4) & 15) << 4, (cell & 15) << 4};
        int nearest[256];
        int threshold = 1 << 30;
        for (int i = 0; i < size_; ++i) {
            const int value[3] = {palette_[i].red, palette_[i].green, palette_[i].blue};
            int least = 0, most = 0;
            for (int c = 0; c < 3; ++c) {
                const int high = low[c] + 15;
                const int below = value[c] < low[c] ? low[c] - value[c] : 0;
                const int above = value[c] > high ? value[c] - high : 0;
                const int gap = below + above;
                const int far =
                    value[c] - low[c] > high - value[c] ? value[c] - low[c] : high - value[c];
                least += gap * gap;
                most += far * far;
            }
            nearest[i] = least;
            if (most < threshold)
                threshold = most;
        }
        cellStart_[cell] = static_cast<int32_t>(candidates_.size());
        for (int i = 0; i < size_; ++i)
            if (nearest[i] <= threshold)
                candidates_.push_back(static_cast<uint8_t>(i));
        cellCount_[cell] =
            static_cast<uint16_t>(candidates_.size() - static_cast<size_t>(cellStart_[cell]));
    }

    const Rgb* palette_;
    int32_t size_;
    std::vector<uint32_t> keys_;
    std::vector<uint8_t> values_;
    std::vector<int32_t> cellStart_; // empty: small palettes are searched whole
    uint16_t cellCount_[kCells] = {};
    std::vector<uint8_t> candidates_;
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

} // namespace imglib::px

#pragma once
// Small in-memory images for the tests of the pixel routines.

#include "image/lib/imglib.h"
#include "image/lib/pixels.h"

#include <cstdint>
#include <cstring>
#include <random>

namespace pixeltest {

using imglib::ImageDescriptor;
using imglib::Rgb;

inline bool operator==(const Rgb& a, const Rgb& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// An allocated image released at the end of the scope.
struct Image {
    Image(int32_t width, int32_t height, int32_t bits) {
        ok = imglib::allocimage(&d, width, height, bits) == imglib::kOk;
    }
    ~Image() { imglib::freeimage(&d); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The pixel's colour, after the palette for paletted images.
    Rgb At(int32_t x, int32_t y) const {
        const uint8_t* row = imglib::px::Row(d, y);
        if (d.bitsPerPixel == 24)
            return Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        return d.palette[imglib::px::GetIndex(row, x, d.bitsPerPixel)];
    }
    uint8_t Index(int32_t x, int32_t y) const {
        return imglib::px::GetIndex(imglib::px::Row(d, y), x, d.bitsPerPixel);
    }
    // Sets a 24-bit colour, or the palette index given by the red byte.
    void Set(int32_t x, int32_t y, Rgb c) {
        uint8_t* row = imglib::px::Row(d, y);
        if (d.bitsPerPixel == 24) {
            row[3 * x] = c.red;
            row[3 * x + 1] = c.green;
            row[3 * x + 2] = c.blue;
        } else {
            imglib::px::SetIndex(row, x, d.bitsPerPixel, c.red);
        }
    }
    void Fill(Rgb c) {
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x)
                Set(x, y, c);
    }
    // Random pixels (random indices into a palette of distinct colours when paletted).
    void Randomise(uint32_t seed) {
        std::mt19937 random(seed);
        if (d.bitsPerPixel != 24)
            for (int i = 0; i < d.paletteSize; ++i)
                d.palette[i] = Rgb{static_cast<uint8_t>(i * 255 / (d.paletteSize - 1)),
                                   static_cast<uint8_t>(random()), static_cast<uint8_t>(i * 7)};
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x)
                Set(x, y,
                    Rgb{static_cast<uint8_t>(random() %
                                             (d.bitsPerPixel == 24 ? 256 : d.paletteSize)),
                        static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
    }

    ImageDescriptor d{};
    bool ok = false;
};

// Same size and the same colour at every pixel.
inline bool SameColours(const Image& a, const Image& b) {
    if (a.d.width != b.d.width || a.d.height != b.d.height)
        return false;
    for (int32_t y = 0; y < a.d.height; ++y)
        for (int32_t x = 0; x < a.d.width; ++x)
            if (!(a.At(x, y) == b.At(x, y)))
                return false;
    return true;
}

// Same bytes, padding included, and the same palette.
inline bool SameBytes(const Image& a, const Image& b) {
    return a.d.stride == b.d.stride && a.d.height == b.d.height &&
           std::memcmp(a.d.pixels, b.d.pixels, static_cast<size_t>(a.d.stride) * a.d.height) == 0 &&
           std::memcmp(a.d.palette, b.d.palette, sizeof(a.d.palette)) == 0;
}

inline int Luma(Rgb c) {
    return (299 * c.red + 587 * c.green + 114 * c.blue + 500) / 1000;
}

} // namespace pixeltest

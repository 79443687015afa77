// Colour reduction: gray copies, the fixed rainbow palette, and error diffusion onto it.
//
// The rainbow palette: entries 0 to 215 are a 6 x 6 x 6 colour cube, entry 36 r + 6 g + b
// being (51 r, 51 g, 51 b); entries 216 to 255 are forty further grays, eight in each gap
// between the cube's six grays, so the gray levels round(51 k / 9), k = 0 to 45, are all there.

#include "image/lib/imglib.h"
#include "image/lib/pixels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace imglib {

namespace {

int GrayLevel(int k) {
    return (51 * k + 4) / 9;
}

// Palette index of gray level k (0 to 45).
int GrayIndex(int k) {
    return k % 9 == 0 ? 43 * (k / 9) : 216 + 8 * (k / 9) + k % 9 - 1;
}

int Squared(int v) {
    return v * v;
}

// The rainbow entry nearest to (r, g, b) by squared distance, computed directly: the nearest
// cube entry rounds each channel on its own; the nearest gray is next to the mean.
struct RainbowEntry {
    int index;
    int red, green, blue;
};

RainbowEntry NearestRainbow(int r, int g, int b) {
    const int r6 = (r + 25) / 51, g6 = (g + 25) / 51, b6 = (b + 25) / 51;
    RainbowEntry best{36 * r6 + 6 * g6 + b6, 51 * r6, 51 * g6, 51 * b6};
    int bestDistance = Squared(r - best.red) + Squared(g - best.green) + Squared(b - best.blue);
    const int k0 = ((r + g + b) * 9 / 3 + 25) / 51;
    for (int k = std::max(k0 - 1, 0); k <= std::min(k0 + 1, 45); ++k) {
        const int v = GrayLevel(k);
        const int d = Squared(r - v) + Squared(g - v) + Squared(b - v);
        if (d < bestDistance) {
            bestDistance = d;
            best = RainbowEntry{GrayIndex(k), v, v, v};
        }
    }
    return best;
}

bool IsEightBitResultFor(const ImageDescriptor* source, const ImageDescriptor* result) {
    return px::IsUsable(source) && px::IsUsable(result) && source != result &&
           source->pixels != result->pixels && result->bitsPerPixel == 8 &&
           source->width == result->width && source->height == result->height;
}

} // namespace

int32_t rainbowpalette(ImageDescriptor* image) {
    if (!px::IsUsable(image) || image->bitsPerPixel != 8)
        return kBadImage;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                image->palette[36 * r + 6 * g + b] =
                    Rgb{static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                        static_cast<uint8_t>(51 * b)};
    for (int k = 0; k <= 45; ++k) {
        const auto v = static_cast<uint8_t>(GrayLevel(k));
        image->palette[GrayIndex(k)] = Rgb{v, v, v};
    }
    image->paletteSize = 256;
    return kOk;
}

// Index = luminance 0.299 R + 0.587 G + 0.114 B, rounded; the palette is the gray ramp 0..255.
int32_t colortogray(const ImageDescriptor* source, ImageDescriptor* result) {
    if (!IsEightBitResultFor(source, result))
        return kBadImage;
    const int32_t w = source->width;
    uint8_t gray[256];
    for (int i = 0; i < 256; ++i) {
        const Rgb& c = source->palette[i];
        gray[i] = px::Luminance(c.red, c.green, c.blue);
    }
    const bool truecolour = source->bitsPerPixel == 24;
    const bool done =
        px::ForBands(source->height, int64_t{w} * source->height, [&](int32_t first, int32_t last) {
            std::vector<uint8_t> indices(truecolour ? 0 : static_cast<size_t>(w));
            for (int32_t y = first; y < last; ++y) {
                uint8_t* d = px::Row(*result, y);
                if (truecolour) {
                    const uint8_t* s = px::Row(*source, y);
                    for (int32_t x = 0; x < w; ++x, s += 3)
                        d[x] = static_cast<uint8_t>((299 * s[0] + 587 * s[1] + 114 * s[2] + 500) /
                                                    1000);
                } else {
                    px::RowToIndices(*source, y, indices.data());
                    for (int32_t x = 0; x < w; ++x)
                        d[x] = gray[indices[x]];
                }
            }
        });
    result->paletteSize = 256;
    for (int i = 0; i < 256; ++i)
        result->palette[i] =
            Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    return done ? kOk : kNoMemory;
}

// Mode 1: Floyd-Steinberg error diffusion onto the rainbow palette, rows left to right; each
// pixel's error (wanted - chosen, per channel) goes 7/16 right, 3/16 down-left, 5/16 down and
// 1/16 down-right. Mode 0: the nearest entry without diffusion. The result gets the palette.
int32_t colorscatter(const ImageDescriptor* source, ImageDescriptor* result, int32_t mode) {
    if (!IsEightBitResultFor(source, result) || (mode != 0 && mode != 1))
        return kBadImage;
    const int32_t w = source->width;
    // Errors in sixteenths, one pixel of margin on each side.
    std::vector<int32_t> current, next;
    std::vector<uint8_t> rgb;
    try {
        current.assign(3 * (static_cast<size_t>(w) + 2), 0);
        next.assign(current.size(), 0);
        rgb.resize(3 * static_cast<size_t>(w));
    } catch (...) {
        return kNoMemory;
    }
    for (int32_t y = 0; y < source->height; ++y) {
        px::RowToRgb(*source, y, rgb.data());
        uint8_t* d = px::Row(*result, y);
        int32_t* e = current.data() + 3;
        int32_t* below = next.data() + 3;
        for (int32_t x = 0; x < w; ++x) {
            int wanted[3];
            for (int c = 0; c < 3; ++c)
                wanted[c] = std::clamp(rgb[3 * x + c] + ((e[3 * x + c] + 8) >> 4), 0, 255);
            const RainbowEntry chosen = NearestRainbow(wanted[0], wanted[1], wanted[2]);
            d[x] = static_cast<uint8_t>(chosen.index);
            if (mode == 0)
                continue;
            const int error[3] = {wanted[0] - chosen.red, wanted[1] - chosen.green,
                                  wanted[2] - chosen.blue};
            for (int c = 0; c < 3; ++c) {
                e[3 * (x + 1) + c] += 7 * error[c];
                below[3 * (x - 1) + c] += 3 * error[c];
                below[3 * x + c] += 5 * error[c];
                below[3 * (x + 1) + c] += error[c];
            }
        }
        std::swap(current, next);
        std::fill(next.begin(), next.end(), 0);
    }
    return rainbowpalette(result);
}

} // namespace imglib

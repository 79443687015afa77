// The effects: point operations (lookup tables; on paletted images they change the palette),
// 3 x 3 neighbourhood operations (computed in RGB; paletted results go to the nearest palette
// entry), block averaging, and the mirror and flip moves.
//
// 24-bit images are processed row by row on raw pointers, in bands over two or more threads
// when the image is large. Image edges repeat their outermost pixels.

#include "image/lib/imglib.h"
#include "image/lib/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imglib {

namespace {

using px::ForBands;
using px::IsMatchingPair;
using px::Row;

// Rows of R, G, B bytes: a 24-bit image or a scratch copy of a paletted one.
struct RgbRows {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    ptrdiff_t stride;
    uint8_t* row(int32_t y) const { return pixels + y * stride; }
};

RgbRows Rows(const ImageDescriptor& image) {
    return {image.pixels, image.width, image.height, image.stride};
}

int64_t PixelCount(const ImageDescriptor& image) {
    return int64_t{image.width} * image.height;
}

// Copies the pixel bytes of every row (the strides may differ); rows that lie end to end in
// both images are copied as one block.
void CopyPixels(const ImageDescriptor& source, ImageDescriptor& result) {
    const auto bytes = static_cast<size_t>(RowStride(source.width, source.bitsPerPixel));
    if (static_cast<size_t>(source.stride) == bytes &&
        static_cast<size_t>(result.stride) == bytes) {
        px::CopyBytes(result.pixels, source.pixels, bytes * static_cast<size_t>(source.height));
        return;
    }
    for (int32_t y = 0; y < source.height; ++y)
        std::memcpy(Row(result, y), Row(source, y), bytes);
}

void CopyPalette(const ImageDescriptor& source, ImageDescriptor& result) {
    result.paletteSize = source.paletteSize;
    std::memcpy(result.palette, source.palette, sizeof(result.palette));
}

// A point operation on a paletted image: the indices stay and every palette entry becomes
// recolor(entry), which is exact.
template <class Recolor>
void RecolorPalette(const ImageDescriptor& source, ImageDescriptor& result, Recolor recolor) {
    CopyPixels(source, result);
    result.paletteSize = source.paletteSize;
    for (int i = 0; i < 256; ++i)
        result.palette[i] = recolor(source.palette[i]);
}

// A point operation given as a table: on 24-bit images every byte goes through it; on
// paletted images the indices stay and the palette goes through it, which is exact.
int32_t ApplyTable(const uint8_t (&table)[256], const ImageDescriptor* source,
                   ImageDescriptor* result) {
    if (!IsMatchingPair(source, result))
        return kBadImage;
    if (source->bitsPerPixel != 24) {
        RecolorPalette(*source, *result, [&table](const Rgb& c) {
            return Rgb{table[c.red], table[c.green], table[c.blue]};
        });
        return kOk;
    }
    // Two bytes per lookup in a 64K table (128 KB, stays in the cache): half the lookups.
    std::vector<uint16_t> pairs;
    try {
        pairs.resize(65536);
    } catch (...) {
        return kNoMemory;
    }
    for (uint32_t k = 0; k < 65536; ++k) {
        uint8_t bytes[2];
        const auto key = static_cast<uint16_t>(k);
        std::memcpy(bytes, &key, 2);
        bytes[0] = table[bytes[0]];
        bytes[1] = table[bytes[1]];
        std::memcpy(&pairs[k], bytes, 2);
    }
    const RgbRows in = Rows(*source);
    const RgbRows out = Rows(*result);
    const int64_t bytes = int64_t{in.width} * 3;
    const uint16_t* pair = pairs.data();
    const bool done = ForBands(in.height, PixelCount(*source), [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            const uint8_t* s = in.row(y);
            uint8_t* d = out.row(y);
            int64_t i = 0;
            for (; i + 8 <= bytes; i += 8) {
                uint16_t v[4];
                std::memcpy(v, s + i, 8);
                v[0] = pair[v[0]];
                v[1] = pair[v[1]];
                v[2] = pair[v[2]];
                v[3] = pair[v[3]];
                std::memcpy(d + i, v, 8);
            }
            for (; i < bytes; ++i)
                d[i] = table[s[i]];
        }
    });
    return done ? kOk : kNoMemory;
}

// Runs a 24-bit kernel kernel(in, out, firstRow, lastRow). A paletted image is expanded to
// RGB, run through the kernel and mapped back to the nearest entries of its own palette.
template <class Kernel>
int32_t ApplyInRgb(const ImageDescriptor* source, ImageDescriptor* result, Kernel kernel) {
    if (!IsMatchingPair(source, result))
        return kBadImage;
    const int64_t pixels = PixelCount(*source);
    if (source->bitsPerPixel == 24) {
        const RgbRows in = Rows(*source);
        const RgbRows out = Rows(*result);
        const bool done = ForBands(
            in.height, pixels, [&](int32_t first, int32_t last) { kernel(in, out, first, last); });
        return done ? kOk : kNoMemory;
    }
    const int32_t w = source->width;
    const int32_t h = source->height;
    const ptrdiff_t stride = ptrdiff_t{w} * 3;
    if (stride > INT32_MAX) // the kernels index a row with 32 bits
        return kNoMemory;
    std::vector<uint8_t> inBytes, outBytes;
    try {
        inBytes.resize(static_cast<size_t>(stride * h));
        outBytes.resize(static_cast<size_t>(stride * h));
    } catch (...) {
        return kNoMemory;
    }
    const RgbRows in{inBytes.data(), w, h, stride};
    const RgbRows out{outBytes.data(), w, h, stride};
    for (int32_t y = 0; y < h; ++y)
        px::RowToRgb(*source, y, in.row(y));
    if (!ForBands(h, pixels, [&](int32_t first, int32_t last) { kernel(in, out, first, last); }))
        return kNoMemory;
    CopyPalette(*source, *result);
    const bool done = ForBands(h, pixels, [&](int32_t first, int32_t last) {
        px::NearestPalette nearest(result->palette, result->paletteSize);
        std::vector<uint8_t> indices(static_cast<size_t>(w));
        for (int32_t y = first; y < last; ++y) {
            const uint8_t* c = out.row(y);
            for (int32_t x = 0; x < w; ++x)
                indices[x] = nearest.Find(c[3 * x], c[3 * x + 1], c[3 * x + 2]);
            px::IndicesToRow(*result, y, indices.data());
        }
    });
    return done ? kOk : kNoMemory;
}

// Per-band scratch for the 3 x 3 kernels: buffers of (width + 2) pixels whose first and last
// pixel repeat the edge, so the inner loops need no edge tests.
struct PaddedRow {
    explicit PaddedRow(int32_t width) : bytes(3 * static_cast<size_t>(width + 2)) {}
    std::vector<int16_t> bytes;
    int16_t* inner() { return bytes.data() + 3; }
    void RepeatEdges(int32_t width) {
        int16_t* b = bytes.data();
        for (int c = 0; c < 3; ++c) {
            b[c] = b[3 + c];
            b[3 * (width + 1) + c] = b[3 * width + c];
        }
    }
};

void NeighbourRows(const RgbRows& in, int32_t y, const uint8_t*& up, const uint8_t*& mid,
                   const uint8_t*& down) {
    up = in.row(y > 0 ? y - 1 : 0);
    mid = in.row(y);
    down = in.row(y + 1 < in.height ? y + 1 : in.height - 1);
}

// Sums of the 3 x 3 neighbourhood of every byte of row y: column sums first, then across.
void NineSums(const RgbRows& in, int32_t y, PaddedRow& columns, int16_t* sums) {
    const uint8_t *up, *mid, *down;
    NeighbourRows(in, y, up, mid, down);
    const int32_t n = 3 * in.width;
    int16_t* col = columns.inner();
    for (int32_t i = 0; i < n; ++i)
        col[i] = static_cast<int16_t>(up[i] + mid[i] + down[i]);
    columns.RepeatEdges(in.width);
    const int16_t* c = columns.bytes.data();
    for (int32_t i = 0; i < n; ++i)
        sums[i] = static_cast<int16_t>(c[i] + c[i + 3] + c[i + 6]);
}

uint8_t Clamp255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Runs combine(in, sum) over every byte of a 24-bit image, where sum is the sum of the byte's
// 3 x 3 neighbourhood in its channel (edges repeated); the result is the output byte.
template <class Combine>
int32_t ApplyNineSums(const ImageDescriptor* source, ImageDescriptor* result, Combine combine) {
    return ApplyInRgb(source, result,
                      [combine](RgbRows in, RgbRows out, int32_t first, int32_t last) {
                          const int32_t n = 3 * in.width;
                          PaddedRow columns(in.width);
                          std::vector<int16_t> sums(static_cast<size_t>(n));
                          for (int32_t y = first; y < last; ++y) {
                              NineSums(in, y, columns, sums.data());
                              const uint8_t* s = in.row(y);
                              uint8_t* d = out.row(y);
                              for (int32_t i = 0; i < n; ++i)
                                  d[i] = combine(s[i], sums[i]);
                          }
                      });
}

uint8_t Min8(uint8_t a, uint8_t b) {
    return a < b ? a : b;
}
uint8_t Max8(uint8_t a, uint8_t b) {
    return a < b ? b : a;
}
uint8_t Median3(uint8_t a, uint8_t b, uint8_t c) {
    return Max8(Min8(a, b), Min8(Max8(a, b), c));
}

// d = 255 - s, that is d = ~s. The result is not read again soon, so on x86 the stores go
// straight to memory (streaming stores) instead of first pulling every destination line into
// the cache: about a sixth less time than plain stores on a 24-megapixel image. Elsewhere
// 64-byte blocks of words, which the compiler turns into vector instructions.
void NegateBytes(const uint8_t* s, uint8_t* d, int64_t bytes) {
    int64_t i = 0;
#if defined(__SSE2__)
    for (; i < bytes && (reinterpret_cast<uintptr_t>(d + i) & 15) != 0; ++i)
        d[i] = static_cast<uint8_t>(~s[i]);
    const __m128i ones = _mm_set1_epi8(-1);
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_xor_si128(v, ones));
    }
    _mm_sfence(); // streamed stores are weakly ordered: settle them in this thread
#else
    for (; i + 64 <= bytes; i += 64) {
        uint64_t words[8];
        std::memcpy(words, s + i, sizeof(words));
        for (uint64_t& w : words)
            w = ~w;
        std::memcpy(d + i, words, sizeof(words));
    }
#endif
    for (; i < bytes; ++i)
        d[i] = static_cast<uint8_t>(~s[i]);
}

} // namespace

// out = round(255 * (in / 255) ^ amount): amounts below 1 brighten, the lower the brighter.
int32_t gammabrighten(double amount, const ImageDescriptor* source, ImageDescriptor* result) {
    if (!(amount > 0.0) || !std::isfinite(amount))
        return kBadImage;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = Clamp255(static_cast<int>(std::lround(255.0 * std::pow(i / 255.0, amount))));
    return ApplyTable(table, source, result);
}

// avg = round(sum of the 3 x 3 neighbourhood / 9), per channel; out = avg when
// |in - avg| <= amount, else in. The greater the amount, the more pixels are smoothed; 255
// is a plain box blur.
int32_t blurthresh(int32_t amount, const ImageDescriptor* source, ImageDescriptor* result) {
    return ApplyNineSums(source, result, [amount](uint8_t in, int16_t sum) {
        // round(sum / 9) for sums up to 9 x 255, without a division
        const int avg = (sum * 7282 + 32768) >> 16;
        const int diff = in - avg;
        return static_cast<uint8_t>((diff <= amount && -diff <= amount) ? avg : in);
    });
}

// out = clamp(in + amount, 0, 255): the higher the amount, the brighter.
int32_t changebright(int32_t amount, const ImageDescriptor* source, ImageDescriptor* result) {
    uint8_t table[256];
    const int64_t shift = std::clamp<int64_t>(amount, -255, 255);
    for (int i = 0; i < 256; ++i)
        table[i] = Clamp255(static_cast<int>(i + shift));
    return ApplyTable(table, source, result);
}

// Compresses the range towards the middle: black := low / 2, white := 255 - high / 2,
// out = black + round(in * (white - black) / 255). Amounts of 1 leave the image as it is; the
// higher either amount, the less contrast.
int32_t expandcontrast(int32_t low, int32_t high, const ImageDescriptor* source,
                       ImageDescriptor* result) {
    const int black = std::clamp(low, 0, 255) / 2;
    const int white = 255 - std::clamp(high, 0, 255) / 2;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(black + (i * (white - black) + 127) / 255);
    return ApplyTable(table, source, result);
}

// A pixel whose luminance (0.299 R + 0.587 G + 0.114 B, rounded) is below the amount becomes
// black, any other white: the higher the amount, the blacker. Paletted images keep their
// indices and get each palette entry set to black or white.
int32_t kodalith(int32_t amount, const ImageDescriptor* source, ImageDescriptor* result) {
    if (!IsMatchingPair(source, result))
        return kBadImage;
    if (source->bitsPerPixel != 24) {
        RecolorPalette(*source, *result, [amount](const Rgb& c) {
            const uint8_t v = px::Luminance(c.red, c.green, c.blue) < amount ? 0 : 255;
            return Rgb{v, v, v};
        });
        return kOk;
    }
    // luminance < amount  <=>  299 R + 587 G + 114 B + 500 < 1000 amount
    const int64_t limit = std::clamp<int64_t>(amount, -1, 256) * 1000;
    const RgbRows in = Rows(*source);
    const RgbRows out = Rows(*result);
    const bool done = ForBands(in.height, PixelCount(*source), [&](int32_t first, int32_t last) {
        const auto bound = static_cast<int32_t>(limit);
        for (int32_t y = first; y < last; ++y) {
            const uint8_t* s = in.row(y);
            uint8_t* d = out.row(y);
            for (int32_t x = 0; x < in.width; ++x, s += 3, d += 3) {
                const int32_t weighted = 299 * s[0] + 587 * s[1] + 114 * s[2] + 500;
                const uint8_t v = weighted < bound ? 0 : 255;
                d[0] = v;
                d[1] = v;
                d[2] = v;
            }
        }
    });
    return done ? kOk : kNoMemory;
}

// Every amount x amount block (counted from the top-left; the last ones may be smaller) is
// filled with its rounded mean colour.
int32_t pixellize(int32_t amount, const ImageDescriptor* source, ImageDescriptor* result) {
    if (amount < 1)
        return kBadImage;
    if (IsMatchingPair(source, result)) {
        amount = std::min(amount, std::max(source->width, source->height));
    }
    const int32_t size = amount;
    return ApplyInRgb(source, result, [size](RgbRows in, RgbRows out, int32_t first, int32_t last) {
        // Bands must hold whole blocks: a band takes the blocks that start in it.
        const int32_t w = in.width;
        const int32_t blocksAcross = (w + size - 1) / size;
        std::vector<uint32_t> sums(3 * static_cast<size_t>(blocksAcross));
        std::vector<uint8_t> means(sums.size());
        const int32_t top = (first + size - 1) / size * size;
        for (int32_t y0 = top; y0 < last; y0 += size) {
            const int32_t y1 = std::min(y0 + size, in.height);
            std::fill(sums.begin(), sums.end(), 0u);
            for (int32_t y = y0; y < y1; ++y) {
                const uint8_t* s = in.row(y);
                for (int32_t b = 0, x = 0; b < blocksAcross; ++b) {
                    uint32_t r = 0, g = 0, bl = 0;
                    for (const int32_t end = std::min(x + size, w); x < end; ++x, s += 3) {
                        r += s[0];
                        g += s[1];
                        bl += s[2];
                    }
                    sums[3 * b] += r;
                    sums[3 * b + 1] += g;
                    sums[3 * b + 2] += bl;
                }
            }
            for (int32_t b = 0; b < blocksAcross; ++b) {
                const uint32_t count =
                    static_cast<uint32_t>(std::min(size, w - b * size) * (y1 - y0));
                for (int c = 0; c < 3; ++c)
                    means[3 * b + c] = static_cast<uint8_t>((sums[3 * b + c] + count / 2) / count);
            }
            for (int32_t y = y0; y < y1; ++y) {
                uint8_t* d = out.row(y);
                for (int32_t b = 0, x = 0; b < blocksAcross; ++b) {
                    const uint8_t* m = &means[3 * b];
                    for (const int32_t end = std::min(x + size, w); x < end; ++x, d += 3) {
                        d[0] = m[0];
                        d[1] = m[1];
                        d[2] = m[2];
                    }
                }
            }
        }
    });
}

// Kernel with centre 9 and the eight neighbours -1, per channel, clamped:
// out = 10 in - (sum of the 3 x 3 neighbourhood).
int32_t sharpen(const ImageDescriptor* source, ImageDescriptor* result) {
    return ApplyNineSums(source, result,
                         [](uint8_t in, int16_t sum) { return Clamp255(10 * in - sum); });
}

// A milder kernel: centre 2, the four direct neighbours -1/4, per channel, clamped:
// out = round((8 in - up - down - left - right) / 4).
int32_t sharpengentle(const ImageDescriptor* source, ImageDescriptor* result) {
    return ApplyInRgb(source, result, [](RgbRows in, RgbRows out, int32_t first, int32_t last) {
        const int32_t n = 3 * in.width;
        PaddedRow middle(in.width);
        for (int32_t y = first; y < last; ++y) {
            const uint8_t *up, *mid, *down;
            NeighbourRows(in, y, up, mid, down);
            int16_t* m = middle.inner();
            for (int32_t i = 0; i < n; ++i)
                m[i] = mid[i];
            middle.RepeatEdges(in.width);
            const int16_t* p = middle.bytes.data();
            uint8_t* d = out.row(y);
            for (int32_t i = 0; i < n; ++i) {
                d[i] = Clamp255((8 * p[i + 3] - up[i] - down[i] - p[i] - p[i + 6] + 2) >> 2);
            }
        }
    });
}

// The median of the 3 x 3 neighbourhood, per channel. Each column of three is sorted once;
// the median of nine is then the median of (largest low, median of middles, smallest high).
int32_t removenoise(const ImageDescriptor* source, ImageDescriptor* result) {
    return ApplyInRgb(source, result, [](RgbRows in, RgbRows out, int32_t first, int32_t last) {
        const int32_t n = 3 * in.width;
        const size_t padded = static_cast<size_t>(n) + 6;
        std::vector<uint8_t> lows(padded), mids(padded), highs(padded);
        for (int32_t y = first; y < last; ++y) {
            const uint8_t *up, *mid, *down;
            NeighbourRows(in, y, up, mid, down);
            uint8_t* lo = lows.data() + 3;
            uint8_t* md = mids.data() + 3;
            uint8_t* hi = highs.data() + 3;
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t a = Min8(up[i], mid[i]);
                const uint8_t b = Max8(up[i], mid[i]);
                lo[i] = Min8(a, down[i]);
                hi[i] = Max8(b, down[i]);
                md[i] = Max8(a, Min8(b, down[i]));
            }
            for (uint8_t* v : {lows.data(), mids.data(), highs.data()}) {
                for (int c = 0; c < 3; ++c) {
                    v[c] = v[3 + c];
                    v[n + 3 + c] = v[n + c];
                }
            }
            const uint8_t* l = lows.data();
            const uint8_t* m = mids.data();
            const uint8_t* h = highs.data();
            uint8_t* d = out.row(y);
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t maxLow = Max8(Max8(l[i], l[i + 3]), l[i + 6]);
                const uint8_t minHigh = Min8(Min8(h[i], h[i + 3]), h[i + 6]);
                const uint8_t midMid = Median3(m[i], m[i + 3], m[i + 6]);
                d[i] = Median3(maxLow, midMid, minHigh);
            }
        }
    });
}

// out = 255 - in per channel (on paletted images, per palette entry). The result gets the
// source's palette, and on 24 bits, when the strides are equal, the source's row padding: it
// is then a byte-for-byte copy of the source but for the inverted colours, so the image
// commands can write it in place of the undo copy.
int32_t negative(const ImageDescriptor* source, ImageDescriptor* result) {
    if (!IsMatchingPair(source, result))
        return kBadImage;
    if (source->bitsPerPixel != 24) {
        RecolorPalette(*source, *result, [](const Rgb& c) {
            return Rgb{static_cast<uint8_t>(~c.red), static_cast<uint8_t>(~c.green),
                       static_cast<uint8_t>(~c.blue)};
        });
        return kOk;
    }
    CopyPalette(*source, *result);
    const RgbRows in = Rows(*source);
    const RgbRows out = Rows(*result);
    const int64_t bytes = int64_t{in.width} * 3;
    const bool sameStride = in.stride == out.stride;
    const bool done = ForBands(in.height, PixelCount(*source), [&](int32_t first, int32_t last) {
        if (sameStride && in.stride == bytes) { // the band's rows are one run of bytes
            NegateBytes(in.row(first), out.row(first), bytes * (last - first));
            return;
        }
        for (int32_t y = first; y < last; ++y) {
            const uint8_t* s = in.row(y);
            uint8_t* d = out.row(y);
            NegateBytes(s, d, bytes);
            if (sameStride)
                std::memcpy(d + bytes, s + bytes, static_cast<size_t>(in.stride - bytes));
        }
    });
    return done ? kOk : kNoMemory;
}

// out(x, y) = in(width - 1 - x, y).
int32_t mirrorimage(const ImageDescriptor* source, ImageDescriptor* result) {
    if (!IsMatchingPair(source, result))
        return kBadImage;
    CopyPalette(*source, *result);
    const int32_t w = source->width;
    if (source->bitsPerPixel == 24) {
        const RgbRows in = Rows(*source);
        const RgbRows out = Rows(*result);
        const bool done =
            ForBands(in.height, PixelCount(*source), [&](int32_t first, int32_t last) {
                for (int32_t y = first; y < last; ++y) {
                    const uint8_t* s = in.row(y) + 3 * (w - 1);
                    uint8_t* d = out.row(y);
                    for (int32_t x = 0; x < w; ++x, s -= 3, d += 3) {
                        d[0] = s[0];
                        d[1] = s[1];
                        d[2] = s[2];
                    }
                }
            });
        return done ? kOk : kNoMemory;
    }
    std::vector<uint8_t> indices(static_cast<size_t>(w));
    for (int32_t y = 0; y < source->height; ++y) {
        px::RowToIndices(*source, y, indices.data());
        std::reverse(indices.begin(), indices.end());
        px::IndicesToRow(*result, y, indices.data());
    }
    return kOk;
}

// out(x, y) = in(x, height - 1 - y).
int32_t flipimage(const ImageDescriptor* source, ImageDescriptor* result) {
    if (!IsMatchingPair(source, result))
        return kBadImage;
    CopyPalette(*source, *result);
    const auto bytes = static_cast<size_t>(RowStride(source->width, source->bitsPerPixel));
    const int32_t h = source->height;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(Row(*result, y), Row(*source, h - 1 - y), bytes);
    return kOk;
}

} // namespace imglib

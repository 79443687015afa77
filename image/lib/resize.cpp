// Scaling to the result's size, one axis after the other (down first when the result is no
// taller, else across first). A shrinking axis averages the source
// area that each result pixel covers, counting partly covered source pixels by the covered
// fraction (an exact box filter); an enlarging axis interpolates linearly between the two
// nearest source pixel centres. Paletted images are averaged in RGB and each result pixel takes
// the nearest entry of the source palette. The result may have another depth (see resize).

#include "image/lib/imglib.h"
#include "image/lib/pixels.h"
#include "image/lib/taps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace imglib {

Taps MakeTaps(int32_t from, int32_t to) {
    Taps taps;
    taps.first.resize(static_cast<size_t>(to));
    taps.start.resize(static_cast<size_t>(to) + 1);
    if (to <= from) {
        // Result pixel i covers [i * from, (i + 1) * from) and source pixel j covers
        // [j * to, (j + 1) * to), both in units of 1 / to of a source pixel.
        taps.weights.reserve(static_cast<size_t>(from) + to);
        for (int32_t i = 0; i < to; ++i) {
            const int64_t begin = int64_t{i} * from;
            const int64_t end = begin + from;
            const auto j0 = static_cast<int32_t>(begin / to);
            const auto j1 = static_cast<int32_t>((end + to - 1) / to);
            taps.first[i] = j0;
            taps.start[i] = static_cast<int32_t>(taps.weights.size());
            for (int32_t j = j0; j < j1; ++j) {
                const int64_t overlap =
                    std::min(end, int64_t{j + 1} * to) - std::max(begin, int64_t{j} * to);
                taps.weights.push_back(static_cast<float>(static_cast<double>(overlap) / from));
            }
        }
    } else {
        taps.weights.reserve(2 * static_cast<size_t>(to));
        const double scale = static_cast<double>(from) / to;
        for (int32_t i = 0; i < to; ++i) {
            const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, from - 1.0);
            auto j0 = static_cast<int32_t>(centre);
            if (j0 >= from - 1)
                j0 = std::max(from - 2, 0);
            const double fraction = centre - j0;
            taps.first[i] = j0;
            taps.start[i] = static_cast<int32_t>(taps.weights.size());
            taps.weights.push_back(static_cast<float>(1.0 - fraction));
            if (from > 1)
                taps.weights.push_back(static_cast<float>(fraction));
        }
    }
    taps.start[static_cast<size_t>(to)] = static_cast<int32_t>(taps.weights.size());
    return taps;
}

namespace {

// Source rows scaled across, for two source rows at a time: the rows each result row needs
// come in rising order and consecutive result rows share at most the last one or two.
class AcrossRows {
public:
    AcrossRows(const RowReader& source, int32_t sourceWidth, const Taps& across,
               int32_t resultWidth)
        : source_(source), across_(across), width_(resultWidth),
          unpacked_(3 * static_cast<size_t>(sourceWidth)) {
        for (auto& slot : slots_)
            slot.values.resize(3 * static_cast<size_t>(resultWidth));
    }

    const float* Get(int32_t y) {
        for (auto& slot : slots_)
            if (slot.row == y)
                return slot.values.data();
        Slot& slot = slots_[0].row < slots_[1].row ? slots_[0] : slots_[1];
        slot.row = y;
        Compute(y, slot.values.data());
        return slot.values.data();
    }

private:
    struct Slot {
        int32_t row = -1;
        std::vector<float> values;
    };

    void Compute(int32_t y, float* out) {
        ScaleAcross<3>(source_(y, unpacked_.data()), across_, width_, out);
    }

    const RowReader& source_;
    const Taps& across_;
    int32_t width_;
    std::vector<uint8_t> unpacked_;
    Slot slots_[2];
};

// Source rows summed down first, for a result no taller than the source: each result row is
// the weighted sum of its source rows (a loop over whole rows the compiler vectorises), which
// is then scaled across once. A big shrink thus scales across only as many rows as the result
// has, not every source row.
class DownFirstRows {
public:
    DownFirstRows(const RowReader& source, int32_t sourceWidth, const Taps& across,
                  const Taps& down, int32_t resultWidth)
        : source_(source), across_(across), down_(down), width_(resultWidth),
          column_(3 * static_cast<size_t>(sourceWidth)),
          unpacked_(3 * static_cast<size_t>(sourceWidth)) {}

    // Result row y, scaled both ways, into out (3 x the result's width).
    void Get(int32_t y, float* out) {
        float* column = column_.data();
        const size_t n = column_.size();
        std::fill(column_.begin(), column_.end(), 0.0f);
        int32_t j = down_.first[y];
        for (int32_t k = down_.start[y]; k < down_.start[y + 1]; ++k, ++j) {
            const float weight = down_.weights[k];
            const uint8_t* row = source_(j, unpacked_.data());
            for (size_t i = 0; i < n; ++i)
                column[i] += weight * static_cast<float>(row[i]);
        }
        ScaleAcross<3>(static_cast<const float*>(column), across_, width_, out);
    }

private:
    const RowReader& source_;
    const Taps& across_;
    const Taps& down_;
    int32_t width_;
    std::vector<float> column_;
    std::vector<uint8_t> unpacked_;
};

uint8_t ToByte(float v) {
    const int i = static_cast<int>(v + 0.5f);
    return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// Scales a width x height source read by `source` into result. A paletted result takes each
// pixel's nearest among the first `searched` entries of its palette, which the caller has set.
int32_t Scale(int32_t width, int32_t height, const RowReader& source, ImageDescriptor& result,
              int32_t searched) {
    const int32_t w = result.width;
    const int32_t h = result.height;
    Taps across, down;
    try {
        across = MakeTaps(width, w);
        down = MakeTaps(height, h);
    } catch (...) {
        return kNoMemory;
    }
    const bool truecolour = result.bitsPerPixel == 24;
    const int64_t work = int64_t{width} * height + int64_t{w} * h;
    const bool downFirst = h <= height;
    const bool done = px::ForBands(h, work, [&](int32_t firstRow, int32_t lastRow) {
        std::optional<DownFirstRows> shrunk;
        std::optional<AcrossRows> rows;
        if (downFirst)
            shrunk.emplace(source, width, across, down, w);
        else
            rows.emplace(source, width, across, w);
        std::vector<float> sum(3 * static_cast<size_t>(w));
        std::vector<uint8_t> indices;
        std::vector<uint8_t> bytes;
        if (!truecolour) {
            indices.resize(static_cast<size_t>(w));
            bytes.resize(3 * static_cast<size_t>(w));
        }
        px::NearestPalette nearest(result.palette, searched);
        const size_t n = sum.size();
        for (int32_t y = firstRow; y < lastRow; ++y) {
            if (shrunk) {
                shrunk->Get(y, sum.data());
            } else {
                std::fill(sum.begin(), sum.end(), 0.0f);
                int32_t j = down.first[y];
                for (int32_t k = down.start[y]; k < down.start[y + 1]; ++k, ++j) {
                    const float weight = down.weights[k];
                    const float* row = rows->Get(j);
                    for (size_t i = 0; i < n; ++i)
                        sum[i] += weight * row[i];
                }
            }
            if (truecolour) {
                uint8_t* d = px::Row(result, y);
                for (size_t i = 0; i < n; ++i)
                    d[i] = ToByte(sum[i]);
                continue;
            }
            for (size_t i = 0; i < n; ++i)
                bytes[i] = ToByte(sum[i]);
            for (int32_t x = 0; x < w; ++x)
                indices[x] = nearest.Find(bytes[3 * x], bytes[3 * x + 1], bytes[3 * x + 2]);
            px::IndicesToRow(result, y, indices.data());
        }
    });
    return done ? kOk : kNoMemory;
}

// A shrinking axis in whole numbers: result position i covers `from` parts of 1 / `to` of a
// source position, from source position first[i] on; the first and the last it reaches it
// covers by head[i] and tail[i] parts, every one between them whole (`to` parts). With a
// single source position, head[i] is all of `from` and tail[i] is 0.
struct WholeTaps {
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<uint32_t> head;
    std::vector<uint32_t> tail;
};

WholeTaps MakeWholeTaps(int32_t from, int32_t to) {
    WholeTaps taps;
    taps.first.resize(static_cast<size_t>(to));
    taps.count.resize(static_cast<size_t>(to));
    taps.head.resize(static_cast<size_t>(to));
    taps.tail.resize(static_cast<size_t>(to));
    for (int32_t i = 0; i < to; ++i) {
        const int64_t begin = int64_t{i} * from;
        const int64_t end = begin + from;
        const auto j0 = static_cast<int32_t>(begin / to);
        const auto j1 = static_cast<int32_t>((end + to - 1) / to);
        taps.first[i] = j0;
        taps.count[i] = j1 - j0;
        if (j1 - j0 == 1) {
            taps.head[i] = static_cast<uint32_t>(from);
        } else {
            taps.head[i] = static_cast<uint32_t>(int64_t{j0 + 1} * to - begin);
            taps.tail[i] = static_cast<uint32_t>(end - int64_t{j1 - 1} * to);
        }
    }
    return taps;
}

// A colour as three 21-bit lanes of one number, so that one addition adds all three: a lane
// holds a weighted sum of up to 2^21 - 1, which a row of up to kMaxPackedWidth pixels of 255
// weighted by its parts (summing to the width) never passes.
constexpr int kLane = 21;
constexpr uint64_t kLaneMask = (uint64_t{1} << kLane) - 1;
constexpr int32_t kMaxPackedWidth = static_cast<int32_t>(kLaneMask / 255);

uint64_t Packed(const Rgb& c) {
    return uint64_t{c.red} | (uint64_t{c.green} << kLane) | (uint64_t{c.blue} << (2 * kLane));
}

// Shrinks a paletted source (both ways, no wider than kMaxPackedWidth) into result by the exact
// area mean, in whole numbers: each source row's palette indices are looked up as packed
// colours and summed across in one pass, the sums weighted down into the result rows, and
// each mean rounded half up. No row is widened to R, G, B first. The result takes the colours
// (24 bits) or each colour's nearest among the first `searched` entries of its palette.
int32_t ShrinkPaletted(const ImageDescriptor& source, ImageDescriptor& result, int32_t searched) {
    const int32_t width = source.width;
    const int32_t height = source.height;
    const int32_t w = result.width;
    const int32_t h = result.height;
    WholeTaps across, down;
    uint64_t colours[256];
    try {
        across = MakeWholeTaps(width, w);
        down = MakeWholeTaps(height, h);
    } catch (...) {
        return kNoMemory;
    }
    for (int i = 0; i < 256; ++i)
        colours[i] = Packed(source.palette[i]);
    const auto whole = static_cast<uint64_t>(w); // the parts of a whole source column
    const auto tall = static_cast<uint64_t>(h);  // and of a whole source row
    // Every result pixel's weights sum to width x height parts.
    const double parts = static_cast<double>(width) * static_cast<double>(height);
    const bool truecolour = result.bitsPerPixel == 24;
    const int64_t work = int64_t{width} * height + int64_t{w} * h;
    const bool done = px::ForBands(h, work, [&](int32_t firstRow, int32_t lastRow) {
        std::vector<uint8_t> unpacked(source.bitsPerPixel == 8 ? 0 : static_cast<size_t>(width));
        std::vector<uint64_t> sums(static_cast<size_t>(w)); // one source row, across
        std::vector<uint64_t> means(3 * static_cast<size_t>(w));
        std::vector<uint8_t> bytes(3 * static_cast<size_t>(w));
        std::vector<uint8_t> indices(truecolour ? 0 : static_cast<size_t>(w));
        px::NearestPalette nearest(result.palette, searched);
        int32_t summed = -1; // the source row in `sums`
        const auto sumAcross = [&](int32_t y) {
            if (y == summed)
                return;
            summed = y;
            const uint8_t* row = px::Row(source, y);
            if (!unpacked.empty()) {
                px::RowToIndices(source, y, unpacked.data());
                row = unpacked.data();
            }
            for (int32_t i = 0; i < w; ++i) {
                const uint8_t* p = row + across.first[i];
                const int32_t n = across.count[i];
                uint64_t middle = 0;
                for (int32_t k = 1; k + 1 < n; ++k)
                    middle += colours[p[k]];
                uint64_t sum = colours[p[0]] * across.head[i] + middle * whole;
                if (n > 1)
                    sum += colours[p[n - 1]] * across.tail[i];
                sums[i] = sum;
            }
        };
        const auto addDown = [&](uint64_t weight) {
            for (int32_t i = 0; i < w; ++i) {
                const uint64_t sum = sums[i];
                means[3 * i] += weight * (sum & kLaneMask);
                means[3 * i + 1] += weight * ((sum >> kLane) & kLaneMask);
                means[3 * i + 2] += weight * (sum >> (2 * kLane));
            }
        };
        for (int32_t y = firstRow; y < lastRow; ++y) {
            std::fill(means.begin(), means.end(), uint64_t{0});
            const int32_t first = down.first[y];
            const int32_t n = down.count[y];
            sumAcross(first);
            addDown(down.head[y]);
            for (int32_t k = 1; k + 1 < n; ++k) {
                sumAcross(first + k);
                addDown(tall);
            }
            if (n > 1) {
                sumAcross(first + n - 1);
                addDown(down.tail[y]);
            }
            uint8_t* out = truecolour ? px::Row(result, y) : bytes.data();
            for (size_t i = 0; i < means.size(); ++i) {
                // The mean rounded half up: floor((sum + parts / 2) / parts). The quotient is
                // below 256 and at least 1 / (2 parts) from the next whole number, which a
                // double tells apart for any image size.
                const double mean = (static_cast<double>(means[i]) + parts / 2) / parts;
                out[i] = static_cast<uint8_t>(std::min(255.0, mean));
            }
            if (truecolour)
                continue;
            for (int32_t x = 0; x < w; ++x)
                indices[x] = nearest.Find(bytes[3 * x], bytes[3 * x + 1], bytes[3 * x + 2]);
            px::IndicesToRow(result, y, indices.data());
        }
    });
    return done ? kOk : kNoMemory;
}

// The rows of an image as R, G, B: its own rows in 24 bits, paletted ones looked up. A
// paletted source that shrinks is averaged from its indices straight away.
int32_t Scale(const ImageDescriptor& source, ImageDescriptor& result, int32_t searched) {
    if (source.bitsPerPixel != 24 && result.width <= source.width &&
        result.height <= source.height && source.width <= kMaxPackedWidth)
        return ShrinkPaletted(source, result, searched);
    const RowReader rows = [&source](int32_t y, uint8_t* scratch) -> const uint8_t* {
        if (source.bitsPerPixel == 24)
            return px::Row(source, y);
        px::RowToRgb(source, y, scratch);
        return scratch;
    };
    return Scale(source.width, source.height, rows, result, searched);
}

} // namespace

int32_t ScaleRows(int32_t width, int32_t height, const RowReader& rows, ImageDescriptor* result) {
    if (width <= 0 || height <= 0 || !rows || !px::IsUsable(result) || result->bitsPerPixel != 24)
        return kBadImage;
    return Scale(width, height, rows, *result, 0);
}

// The result may also have another depth (previews are made at a fixed depth):
// - 24 bits: the scaled colours;
// - paletted, from a source palette that fits: that palette, nearest entries;
// - 8 bits from 24 bits: the rainbow palette with error diffusion (colorscatter);
// - 1 or 4 bits from more colours: the nearest entries of the result's own palette.
int32_t resize(const ImageDescriptor* source, ImageDescriptor* result) {
    if (!px::IsUsable(source) || !px::IsUsable(result) || source == result ||
        source->pixels == result->pixels)
        return kBadImage;
    if (result->bitsPerPixel == 24)
        return Scale(*source, *result, 0);
    const int32_t capacity = 1 << result->bitsPerPixel;
    if (source->bitsPerPixel != 24 && source->paletteSize <= capacity) {
        std::memcpy(result->palette, source->palette, sizeof(Rgb) * source->paletteSize);
        result->paletteSize = capacity;
        return Scale(*source, *result, source->paletteSize);
    }
    if (result->bitsPerPixel != 8)
        return Scale(*source, *result, result->paletteSize);
    ImageDescriptor scaled{};
    int32_t code = allocimage(&scaled, result->width, result->height, 24);
    if (code == kOk)
        code = Scale(*source, scaled, 0);
    if (code == kOk)
        code = colorscatter(&scaled, result, 1);
    freeimage(&scaled);
    return code;
}

} // namespace imglib

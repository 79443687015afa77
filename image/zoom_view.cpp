// The zoom model, the reduced copies and drawing the visible part of a picture at any zoom.

#include "image/zoom_view.h"

#include "image/lib/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vimo {

namespace px = imglib::px;
using imglib::ImageDescriptor;

namespace {

// Relative slack when comparing zoom factors: a fitted zoom that differs from a step only by
// rounding counts as that step.
constexpr double kZoomSlack = 1e-9;
// The pyramid stops at the first level whose longer side is at most this.
constexpr int32_t kSmallestLevelSide = 256;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

} // namespace

// ---------------------------------------------------------------------------------------------
// ZoomState

void ZoomState::Reset(int32_t pictureWidth, int32_t pictureHeight, int32_t viewWidth,
                      int32_t viewHeight) {
    pictureWidth_ = std::max(pictureWidth, 0);
    pictureHeight_ = std::max(pictureHeight, 0);
    viewWidth_ = std::max(viewWidth, 0);
    viewHeight_ = std::max(viewHeight, 0);
    OneToOne();
}

void ZoomState::SetViewSize(int32_t viewWidth, int32_t viewHeight) {
    viewWidth_ = std::max(viewWidth, 0);
    viewHeight_ = std::max(viewHeight, 0);
    Clamp();
}

void ZoomState::SetPictureSize(int32_t pictureWidth, int32_t pictureHeight) {
    pictureWidth_ = std::max(pictureWidth, 0);
    pictureHeight_ = std::max(pictureHeight, 0);
    Clamp();
}

void ZoomState::OneToOne() {
    zoom_ = 1.0;
    originX_ = 0;
    originY_ = 0;
}

void ZoomState::Fit() {
    OneToOne();
    if (pictureWidth_ <= 0 || pictureHeight_ <= 0 || viewWidth_ <= 0 || viewHeight_ <= 0)
        return;
    double zoom = std::min({1.0, static_cast<double>(viewWidth_) / pictureWidth_,
                            static_cast<double>(viewHeight_) / pictureHeight_});
    // The quotient may round up by an ulp; the fitted picture must not be one to scroll.
    while (zoom * pictureWidth_ > viewWidth_ || zoom * pictureHeight_ > viewHeight_)
        zoom = std::nextafter(zoom, 0.0);
    zoom_ = zoom;
}

void ZoomState::StepAbout(bool in, double x, double y) {
    double next = zoom_;
    if (in) {
        for (const double step : kZoomSteps)
            if (step > zoom_ * (1 + kZoomSlack)) {
                next = step;
                break;
            }
    } else {
        for (auto step = std::rbegin(kZoomSteps); step != std::rend(kZoomSteps); ++step)
            if (*step < zoom_ * (1 - kZoomSlack)) {
                next = *step;
                break;
            }
    }
    if (next == zoom_)
        return;
    const double pointX = originX_ + (x - marginX()) / zoom_;
    const double pointY = originY_ + (y - marginY()) / zoom_;
    zoom_ = next;
    // The margins depend on the zoom alone, so the new ones already hold here.
    originX_ = pointX - (x - marginX()) / zoom_;
    originY_ = pointY - (y - marginY()) / zoom_;
    if (zoom_ == 1.0) {
        // One to one counts whole pixels, as the scrolling keys do.
        originX_ = std::round(originX_);
        originY_ = std::round(originY_);
    }
    Clamp();
}

void ZoomState::PanBy(double dx, double dy) {
    originX_ += dx / zoom_;
    originY_ += dy / zoom_;
    Clamp();
}

double ZoomState::marginX() const {
    if (zoom_ == 1.0)
        return 0;
    const double spare = viewWidth_ - shownWidth();
    return spare > 0 ? std::floor(spare / 2) : 0;
}

double ZoomState::marginY() const {
    if (zoom_ == 1.0)
        return 0;
    const double spare = viewHeight_ - shownHeight();
    return spare > 0 ? std::floor(spare / 2) : 0;
}

void ZoomState::Clamp() {
    const auto axis = [this](double& origin, int32_t picture, int32_t view) {
        if (picture * zoom_ <= view || !std::isfinite(origin)) {
            origin = 0;
            return;
        }
        origin = std::clamp(origin, 0.0, picture - view / zoom_);
    };
    axis(originX_, pictureWidth_, viewWidth_);
    axis(originY_, pictureHeight_, viewHeight_);
}

// ---------------------------------------------------------------------------------------------
// ZoomPyramid

namespace {

// One row of the next level from two RGB rows of `width` pixels (bottom is null for the last
// row of an odd height): each pixel the rounded mean of the 2 x 2 pixels it covers, or of the
// two or one that are there at an odd edge.
void HalveRows(const uint8_t* top, const uint8_t* bottom, int32_t width, uint8_t* out) {
    const int32_t pairs = width / 2;
    if (bottom != nullptr) {
        for (int32_t x = 0; x < pairs; ++x, top += 6, bottom += 6, out += 3)
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(
                    (top[c] + top[c + 3] + bottom[c] + bottom[c + 3] + 2) >> 2);
        if (width & 1)
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((top[c] + bottom[c] + 1) >> 1);
        return;
    }
    for (int32_t x = 0; x < pairs; ++x, top += 6, out += 3)
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<uint8_t>((top[c] + top[c + 3] + 1) >> 1);
    if (width & 1)
        for (int c = 0; c < 3; ++c)
            out[c] = top[c];
}

// Level 1 from the picture. Paletted rows are turned into RGB once, as they are read.
bool HalvePicture(const ImageDescriptor& picture, QImage& level) {
    // Row addresses are taken here: scanLine() on several threads would race in detach().
    uint8_t* const bits = level.bits();
    const qsizetype bytesPerLine = level.bytesPerLine();
    const int32_t w = picture.width;
    const int32_t h = picture.height;
    return px::ForBands(level.height(), int64_t{w} * h, [&](int32_t first, int32_t last) {
        std::vector<uint8_t> top, bottom;
        if (picture.bitsPerPixel != 24) {
            top.resize(static_cast<size_t>(w) * 3);
            bottom.resize(static_cast<size_t>(w) * 3);
        }
        for (int32_t y = first; y < last; ++y) {
            const bool pair = 2 * y + 1 < h;
            const uint8_t* upper = px::Row(picture, 2 * y);
            const uint8_t* lower = pair ? px::Row(picture, 2 * y + 1) : nullptr;
            if (picture.bitsPerPixel != 24) {
                px::RowToRgb(picture, 2 * y, top.data());
                upper = top.data();
                if (pair) {
                    px::RowToRgb(picture, 2 * y + 1, bottom.data());
                    lower = bottom.data();
                }
            }
            HalveRows(upper, lower, w, bits + y * bytesPerLine);
        }
    });
}

bool HalveLevel(const QImage& source, QImage& level) {
    const uint8_t* const from = source.constBits();
    const qsizetype fromLine = source.bytesPerLine();
    uint8_t* const bits = level.bits();
    const qsizetype bytesPerLine = level.bytesPerLine();
    const int32_t h = source.height();
    return px::ForBands(level.height(), int64_t{source.width()} * h,
                        [&](int32_t first, int32_t last) {
                            for (int32_t y = first; y < last; ++y)
                                HalveRows(from + 2 * y * fromLine,
                                          2 * y + 1 < h ? from + (2 * y + 1) * fromLine : nullptr,
                                          source.width(), bits + y * bytesPerLine);
                        });
}

} // namespace

bool ZoomPyramid::Build(const ImageDescriptor& picture) {
    Clear();
    if (!px::IsUsable(&picture))
        return false;
    try {
        int32_t w = picture.width;
        int32_t h = picture.height;
        while (std::max(w, h) > kSmallestLevelSide) {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
            QImage level(w, h, QImage::Format_RGB888);
            if (level.isNull())
                return false;
            if (!(levels_.empty() ? HalvePicture(picture, level)
                                  : HalveLevel(levels_.back(), level)))
                return false;
            levels_.push_back(std::move(level));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ZoomPyramid::Clear() {
    levels_.clear();
}

// ---------------------------------------------------------------------------------------------
// RenderZoomed

namespace {

// The palette as opaque RGB32 values; all 256 entries, as the pixel routines read them.
void PaletteTable(const ImageDescriptor& picture, uint32_t* table) {
    for (int i = 0; i < 256; ++i) {
        const imglib::Rgb& c = picture.palette[i];
        table[i] = 0xFF000000u | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
    }
}

inline uint32_t Rgb32(const uint8_t* rgb) {
    return 0xFF000000u | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

// Pixels [x, x + count) of a picture row as RGB32, in order (one to one).
void CopyRun(const ImageDescriptor& picture, const uint8_t* row, const uint32_t* palette, int32_t x,
             int32_t count, uint32_t* out) {
    switch (picture.bitsPerPixel) {
    case 24:
        row += 3 * static_cast<ptrdiff_t>(x);
        for (int32_t i = 0; i < count; ++i, row += 3)
            out[i] = Rgb32(row);
        break;
    case 8:
        row += x;
        for (int32_t i = 0; i < count; ++i)
            out[i] = palette[row[i]];
        break;
    case 4:
        for (int32_t i = 0; i < count; ++i, ++x)
            out[i] = palette[(x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)];
        break;
    default:
        for (int32_t i = 0; i < count; ++i, ++x)
            out[i] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
    }
}

// Pixels [x, x + count) of a picture row as RGB bytes.
void RgbRun(const ImageDescriptor& picture, const uint8_t* row, int32_t x, int32_t count,
            uint8_t* out) {
    const imglib::Rgb* palette = picture.palette;
    const auto put = [&out](const imglib::Rgb& c) {
        out[0] = c.red;
        out[1] = c.green;
        out[2] = c.blue;
        out += 3;
    };
    switch (picture.bitsPerPixel) {
    case 24:
        std::memcpy(out, row + 3 * static_cast<ptrdiff_t>(x), static_cast<size_t>(count) * 3);
        break;
    case 8:
        for (int32_t i = 0; i < count; ++i)
            put(palette[row[x + i]]);
        break;
    case 4: {
        const int32_t end = x + count;
        if (x < end && (x & 1))
            put(palette[row[x++ >> 1] & 0x0F]);
        for (; x + 1 < end; x += 2) { // both pixels of a byte
            put(palette[row[x >> 1] >> 4]);
            put(palette[row[x >> 1] & 0x0F]);
        }
        if (x < end)
            put(palette[row[x >> 1] >> 4]);
        break;
    }
    default:
        for (int32_t i = 0; i < count; ++i, ++x)
            put(palette[(row[x >> 3] >> (7 - (x & 7))) & 1]);
    }
}

// The device pixels [first, last) along one axis whose centres fall on the picture.
struct Span {
    int32_t first = 0;
    int32_t last = 0;
};

Span VisibleSpan(double origin, double margin, double zoom, int32_t picture, int32_t view) {
    // Picture coordinate of device pixel i's centre: origin + (i + 0.5 - margin) / zoom.
    const auto at = [&](int32_t i) { return origin + (i + 0.5 - margin) / zoom; };
    Span span;
    double first = std::ceil((0 - origin) * zoom + margin - 0.5);
    double last = std::ceil((picture - origin) * zoom + margin - 0.5);
    span.first = static_cast<int32_t>(std::clamp(first, 0.0, static_cast<double>(view)));
    span.last = static_cast<int32_t>(std::clamp(last, 0.0, static_cast<double>(view)));
    // The closed forms may be an ulp off; settle the ends on the centres themselves.
    while (span.first > 0 && at(span.first - 1) >= 0)
        --span.first;
    while (span.first < span.last && at(span.first) < 0)
        ++span.first;
    while (span.last > span.first && at(span.last - 1) >= picture)
        --span.last;
    while (span.last < view && at(span.last) < picture)
        ++span.last;
    return span;
}

// The picture pixel under device pixel i (nearest neighbour), clamped into the picture.
inline int32_t Nearest(double origin, double margin, double zoom, int32_t i, int32_t picture) {
    const double at = std::floor(origin + (i + 0.5 - margin) / zoom);
    return static_cast<int32_t>(std::clamp(at, 0.0, static_cast<double>(picture - 1)));
}

// Zoom at or above one: every device pixel takes the picture pixel under its centre.
void RenderNearest(const ImageDescriptor& picture, const ZoomState& state, Span columns, Span rows,
                   uint32_t* bits, qsizetype stride) {
    uint32_t palette[256];
    if (picture.bitsPerPixel != 24)
        PaletteTable(picture, palette);
    const double zoom = state.zoom();
    const int32_t count = columns.last - columns.first;
    const size_t rowBytes = static_cast<size_t>(count) * 4;
    const bool oneToOne = zoom == 1.0;
    const int32_t firstX =
        Nearest(state.originX(), state.marginX(), zoom, columns.first, picture.width);
    // Where each column reads its pixel: the byte and, below 8 bits, the shift of its index.
    std::vector<int32_t> byte;
    std::vector<uint8_t> shift;
    if (!oneToOne) {
        byte.resize(static_cast<size_t>(count));
        shift.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x =
                Nearest(state.originX(), state.marginX(), zoom, columns.first + i, picture.width);
            switch (picture.bitsPerPixel) {
            case 24:
                byte[i] = 3 * x;
                break;
            case 8:
                byte[i] = x;
                break;
            case 4:
                byte[i] = x >> 1;
                shift[i] = (x & 1) ? 0 : 4;
                break;
            default:
                byte[i] = x >> 3;
                shift[i] = static_cast<uint8_t>(7 - (x & 7));
            }
        }
    }
    int32_t previous = -1;
    uint32_t* previousOut = nullptr;
    for (int32_t j = rows.first; j < rows.last; ++j) {
        uint32_t* out = bits + j * stride + columns.first;
        const int32_t y = Nearest(state.originY(), state.marginY(), zoom, j, picture.height);
        if (y == previous) {
            std::memcpy(out, previousOut, rowBytes);
            continue;
        }
        previous = y;
        previousOut = out;
        const uint8_t* row = px::Row(picture, y);
        if (oneToOne) {
            CopyRun(picture, row, palette, firstX, count, out);
            continue;
        }
        switch (picture.bitsPerPixel) {
        case 24:
            for (int32_t i = 0; i < count; ++i)
                out[i] = Rgb32(row + byte[i]);
            break;
        case 8:
            for (int32_t i = 0; i < count; ++i)
                out[i] = palette[row[byte[i]]];
            break;
        case 4:
            for (int32_t i = 0; i < count; ++i)
                out[i] = palette[(row[byte[i]] >> shift[i]) & 0x0F];
            break;
        default:
            for (int32_t i = 0; i < count; ++i)
                out[i] = palette[(row[byte[i]] >> shift[i]) & 1];
        }
    }
}

// The source pixels a device pixel covers along one axis, [from, to) clipped to the source's
// size, and how much of it each one fills: weights in units of 1/total, summing to total,
// appended to `weights`. Returns the first pixel and the number of weights.
struct Taps {
    int32_t first = 0;
    int32_t count = 0;
};

Taps AreaTaps(double from, double to, int32_t size, int32_t total, std::vector<int32_t>& weights) {
    from = std::max(from, 0.0);
    to = std::min(to, static_cast<double>(size));
    if (!(to > from)) {
        weights.push_back(total);
        return {std::clamp(static_cast<int32_t>(std::floor(from)), 0, size - 1), 1};
    }
    const auto first = std::clamp(static_cast<int32_t>(std::floor(from)), 0, size - 1);
    const auto last = std::clamp(static_cast<int32_t>(std::ceil(to)), first + 1, size);
    const double length = to - from;
    const size_t start = weights.size();
    double covered = 0;
    int32_t given = 0;
    for (int32_t p = first; p < last; ++p) {
        covered += std::min(to, p + 1.0) - std::max(from, static_cast<double>(p));
        const int32_t upTo =
            p + 1 == last ? total : static_cast<int32_t>(std::lround(total * covered / length));
        weights.push_back(upTo - given);
        given = upTo;
    }
    // Pixels the span only grazes get no weight; dropping them keeps the filter short.
    Taps taps{first, last - first};
    while (taps.count > 1 && weights.back() == 0) {
        weights.pop_back();
        --taps.count;
    }
    size_t lead = 0;
    while (taps.count > 1 && weights[start + lead] == 0) {
        ++lead;
        ++taps.first;
        --taps.count;
    }
    weights.erase(weights.begin() + static_cast<ptrdiff_t>(start),
                  weights.begin() + static_cast<ptrdiff_t>(start + lead));
    return taps;
}

// Vertical weights sum to 256 so that a column sum of bytes fits 16 bits; horizontal ones to
// 4096, on those sums, so that a pixel fits 32 bits.
constexpr int32_t kRowTotal = 256;
constexpr int32_t kColumnTotal = 4096;
constexpr int kColumnShift = 20; // log2(kRowTotal * kColumnTotal)

// Column sums of a device row: the weighted sum of three source rows (a weight of 0 for a row
// that is not there), then one more row at a time for longer footprints. In blocks of fixed
// length over unaliased rows, which the compiler turns into vector code.
constexpr size_t kBlock = 16;

void SumRows(const uint8_t* __restrict a, const uint8_t* __restrict b, const uint8_t* __restrict c,
             const uint16_t* weights, size_t count, uint16_t* __restrict sum) {
    const uint16_t wa = weights[0], wb = weights[1], wc = weights[2];
    size_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
        for (size_t k = 0; k < kBlock; ++k)
            sum[i + k] = static_cast<uint16_t>(wa * a[i + k] + wb * b[i + k] + wc * c[i + k]);
    for (; i < count; ++i)
        sum[i] = static_cast<uint16_t>(wa * a[i] + wb * b[i] + wc * c[i]);
}

void AddRow(const uint8_t* __restrict row, uint16_t weight, size_t count,
            uint16_t* __restrict sum) {
    size_t i = 0;
    for (; i + kBlock <= count; i += kBlock)
        for (size_t k = 0; k < kBlock; ++k)
            sum[i + k] = static_cast<uint16_t>(sum[i + k] + weight * row[i + k]);
    for (; i < count; ++i)
        sum[i] = static_cast<uint16_t>(sum[i] + weight * row[i]);
}

// Rows of the source (a level, or the picture itself) as RGB bytes over the columns
// [first, first + count): levels and 24-bit pictures are read in place, paletted rows are
// converted into a ring of as many rows as a device row reads at once.
class SourceRows {
public:
    SourceRows(const ImageDescriptor& picture, const QImage* level, int32_t first, int32_t count,
               int32_t ringRows)
        : picture_(picture), level_(level), first_(first), count_(count) {
        if (level_ == nullptr && picture.bitsPerPixel != 24) {
            ring_.resize(static_cast<size_t>(ringRows) * count * 3);
            held_.assign(static_cast<size_t>(ringRows), -1);
        }
    }

    const uint8_t* Row(int32_t y) {
        if (level_ != nullptr)
            return level_->constBits() + y * level_->bytesPerLine() + 3 * first_;
        if (ring_.empty())
            return px::Row(picture_, y) + 3 * first_;
        const size_t slot = static_cast<size_t>(y) % held_.size();
        uint8_t* row = ring_.data() + slot * count_ * 3;
        if (held_[slot] != y) {
            RgbRun(picture_, px::Row(picture_, y), first_, count_, row);
            held_[slot] = y;
        }
        return row;
    }

private:
    const ImageDescriptor& picture_;
    const QImage* level_;
    int32_t first_;
    int32_t count_;
    std::vector<uint8_t> ring_;
    std::vector<int32_t> held_;
};

// The levels of the pyramid that belong to this picture: each half of the one before.
int UsableLevels(const ImageDescriptor& picture, const ZoomPyramid& pyramid) {
    int32_t w = picture.width;
    int32_t h = picture.height;
    int usable = 0;
    for (int k = 1; k <= pyramid.levels(); ++k) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        const QImage& level = pyramid.level(k);
        if (level.width() != w || level.height() != h || level.format() != QImage::Format_RGB888)
            break;
        usable = k;
    }
    return usable;
}

// Zoom below one: from the pyramid's level nearest at or above the zoom, each device pixel
// the area average of the level pixels it covers (a box filter over its footprint, separable:
// down the rows first, then across).
void RenderAveraged(const ImageDescriptor& picture, const ZoomPyramid& pyramid,
                    const ZoomState& state, Span columns, Span rows, uint32_t* bits,
                    qsizetype stride) {
    const double zoom = state.zoom();
    const int usable = UsableLevels(picture, pyramid);
    int k = 0;
    while (k < usable && std::ldexp(1.0, -(k + 1)) >= zoom * (1 - kZoomSlack))
        ++k;
    const QImage* level = k > 0 ? &pyramid.level(k) : nullptr;
    const int32_t levelWidth = level != nullptr ? level->width() : picture.width;
    const int32_t levelHeight = level != nullptr ? level->height() : picture.height;
    // Level pixels per picture pixel, and per device pixel.
    const double scale = std::ldexp(1.0, -k);
    const double footprint = scale / zoom;

    const int32_t count = columns.last - columns.first;
    std::vector<int32_t> flat;
    flat.reserve(static_cast<size_t>(count) * 3);
    std::vector<Taps> columnTaps(static_cast<size_t>(count));
    int32_t firstColumn = levelWidth;
    int32_t endColumn = 0;
    int32_t mostColumns = 1;
    for (int32_t i = 0; i < count; ++i) {
        const double from =
            (state.originX() + (columns.first + i - state.marginX()) / zoom) * scale;
        const Taps t = AreaTaps(from, from + footprint, levelWidth, kColumnTotal, flat);
        columnTaps[static_cast<size_t>(i)] = t;
        firstColumn = std::min(firstColumn, t.first);
        endColumn = std::max(endColumn, t.first + t.count);
        mostColumns = std::max(mostColumns, t.count);
    }
    // Three taps cover any footprint of up to two pixels; fewer are padded with zero weights,
    // so that every column runs the same loop.
    const size_t width = static_cast<size_t>(std::max(mostColumns, 3));
    std::vector<uint32_t> weights(static_cast<size_t>(count) * width, 0);
    std::vector<int32_t> starts(static_cast<size_t>(count));
    for (size_t i = 0, next = 0; i < static_cast<size_t>(count); ++i) {
        const Taps& t = columnTaps[i];
        starts[i] = 3 * (t.first - firstColumn);
        std::copy_n(flat.begin() + static_cast<ptrdiff_t>(next), t.count,
                    weights.begin() + static_cast<ptrdiff_t>(i * width));
        next += static_cast<size_t>(t.count);
    }

    std::vector<int32_t> rowWeights;
    rowWeights.reserve(static_cast<size_t>(rows.last - rows.first) * 3);
    std::vector<Taps> rowTaps(static_cast<size_t>(rows.last - rows.first));
    int32_t mostRows = 1;
    for (int32_t j = rows.first; j < rows.last; ++j) {
        const double from = (state.originY() + (j - state.marginY()) / zoom) * scale;
        const Taps t = AreaTaps(from, from + footprint, levelHeight, kRowTotal, rowWeights);
        rowTaps[static_cast<size_t>(j - rows.first)] = t;
        mostRows = std::max(mostRows, t.count);
    }

    const int32_t spanColumns = endColumn - firstColumn;
    SourceRows source(picture, level, firstColumn, spanColumns, mostRows);
    // Column sums, with room for the padded taps past the last column.
    std::vector<uint16_t> sums((static_cast<size_t>(spanColumns) + width) * 3, 0);
    const size_t values = static_cast<size_t>(spanColumns) * 3;
    constexpr uint32_t half = 1u << (kColumnShift - 1);
    const int32_t* rowWeight = rowWeights.data();
    for (int32_t j = rows.first; j < rows.last; ++j) {
        const Taps& t = rowTaps[static_cast<size_t>(j - rows.first)];
        uint16_t* sum = sums.data();
        const uint8_t* first[3];
        uint16_t firstWeights[3] = {};
        for (int32_t r = 0; r < 3; ++r) {
            first[r] = source.Row(t.first + std::min(r, t.count - 1));
            if (r < t.count)
                firstWeights[r] = static_cast<uint16_t>(rowWeight[r]);
        }
        SumRows(first[0], first[1], first[2], firstWeights, values, sum);
        for (int32_t r = 3; r < t.count; ++r)
            AddRow(source.Row(t.first + r), static_cast<uint16_t>(rowWeight[r]), values, sum);
        rowWeight += t.count;
        uint32_t* out = bits + j * stride + columns.first;
        if (width == 3) {
            for (int32_t i = 0; i < count; ++i) {
                const uint16_t* p = sum + starts[i];
                const uint32_t* w = weights.data() + 3 * static_cast<size_t>(i);
                const uint32_t r = w[0] * p[0] + w[1] * p[3] + w[2] * p[6];
                const uint32_t g = w[0] * p[1] + w[1] * p[4] + w[2] * p[7];
                const uint32_t b = w[0] * p[2] + w[1] * p[5] + w[2] * p[8];
                out[i] = 0xFF000000u | (((r + half) >> kColumnShift) << 16) |
                         (((g + half) >> kColumnShift) << 8) | ((b + half) >> kColumnShift);
            }
            continue;
        }
        for (int32_t i = 0; i < count; ++i) {
            const uint16_t* p = sum + starts[i];
            const uint32_t* w = weights.data() + width * static_cast<size_t>(i);
            uint32_t r = half, g = half, b = half;
            for (size_t t2 = 0; t2 < width; ++t2, p += 3) {
                r += w[t2] * p[0];
                g += w[t2] * p[1];
                b += w[t2] * p[2];
            }
            out[i] = 0xFF000000u | ((r >> kColumnShift) << 16) | ((g >> kColumnShift) << 8) |
                     (b >> kColumnShift);
        }
    }
}

} // namespace

bool RenderZoomed(const ImageDescriptor& picture, const ZoomPyramid& pyramid,
                  const ZoomState& state, QImage& out) {
    const int32_t viewWidth = state.viewWidth();
    const int32_t viewHeight = state.viewHeight();
    if (viewWidth <= 0 || viewHeight <= 0)
        return false;
    if (out.width() != viewWidth || out.height() != viewHeight ||
        out.format() != QImage::Format_RGB32) {
        const qreal ratio = out.devicePixelRatio();
        out = QImage(viewWidth, viewHeight, QImage::Format_RGB32);
        if (out.isNull())
            return false;
        out.setDevicePixelRatio(ratio);
    }
    auto* bits = reinterpret_cast<uint32_t*>(out.bits());
    if (bits == nullptr)
        return false;
    const qsizetype stride = out.bytesPerLine() / 4;
    if (!px::IsUsable(&picture) || !(state.zoom() > 0)) {
        out.fill(kWhite);
        return false;
    }
    const Span columns =
        VisibleSpan(state.originX(), state.marginX(), state.zoom(), picture.width, viewWidth);
    const Span rows =
        VisibleSpan(state.originY(), state.marginY(), state.zoom(), picture.height, viewHeight);
    // White where the picture does not reach; the rest is written once, below.
    for (int32_t j = 0; j < viewHeight; ++j) {
        uint32_t* row = bits + j * stride;
        if (j < rows.first || j >= rows.last || columns.first >= columns.last) {
            std::fill_n(row, viewWidth, kWhite);
            continue;
        }
        std::fill(row, row + columns.first, kWhite);
        std::fill(row + columns.last, row + viewWidth, kWhite);
    }
    if (columns.first >= columns.last || rows.first >= rows.last)
        return true;
    try {
        if (state.zoom() >= 1.0)
            RenderNearest(picture, state, columns, rows, bits, stride);
        else
            RenderAveraged(picture, pyramid, state, columns, rows, bits, stride);
    } catch (const std::bad_alloc&) {
        out.fill(kWhite);
        return false;
    }
    return true;
}

} // namespace vimo

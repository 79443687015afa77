// Printing an 8-bit image at the device's own resolution. The printout is made in horizontal
// bands of device rows: each band is scaled from the image (area averaging when shrinking,
// linear when enlarging), turned into gray, halftone or scattered dots, framed, drawn one
// device pixel per image pixel and released, so memory stays near one band however large the
// printout. Error diffusion carries its error row from one band to the next.

#include "image/lib/imglib.h"
#include "image/lib/pixels.h"
#include "image/lib/print_raster.h"
#include "image/lib/taps.h"

#include <QImage>
#include <QPagedPaintDevice>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace imglib {

namespace print {

namespace {

// Device pixels in one band (1 MB of gray). A PDF engine copies a gray band into colour a few
// times over while writing it, so bands are kept small.
constexpr int64_t kBandPixels = int64_t{1} << 20;
// The longest side of a printout in device pixels (about 145 feet at 600 dpi).
constexpr int64_t kMaxSide = int64_t{1} << 20;
constexpr int32_t kMaxDpi = 1 << 20;
// Lines per inch the halftone screen aims at, as on common laser printers.
constexpr double kScreenLines = 100.0;

// `thousandths` of an inch in dots, rounded, halves to the even neighbour.
int64_t ToDots(int64_t thousandths, int32_t dpi) {
    const int64_t scaled = thousandths * dpi;
    int64_t quotient = scaled / 1000;
    int64_t rest = scaled % 1000;
    if (rest < 0) {
        rest += 1000;
        --quotient;
    }
    if (rest > 500 || (rest == 500 && (quotient & 1) != 0))
        ++quotient;
    return quotient;
}

int32_t FloorDiv(int32_t a, int32_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The image scaled to the inner size of the printout, one result row at a time, rows asked for
// in rising order. Down first when the result is no taller than the image (each result row
// sums its source rows, then is scaled across once), else across first with the two source
// rows last scaled kept. One instance per thread.
class GrayScaler {
public:
    GrayScaler(const ImageDescriptor& image, const uint8_t* gray, bool identity, const Taps& across,
               const Taps& down)
        : image_(image), gray_(gray), identity_(identity), across_(across), down_(down),
          width_(static_cast<int32_t>(across.first.size())),
          downFirst_(down.first.size() <= static_cast<size_t>(image.height)),
          sum_(static_cast<size_t>(width_)),
          mapped_(identity ? 0 : static_cast<size_t>(image.width)) {
        if (downFirst_) {
            column_.resize(static_cast<size_t>(image.width));
        } else {
            for (auto& slot : slots_)
                slot.values.resize(static_cast<size_t>(width_));
        }
    }

    // Result row y as gray bytes into out (the inner width).
    void Get(int32_t y, uint8_t* out) {
        float* sum = sum_.data();
        if (downFirst_) {
            std::fill(column_.begin(), column_.end(), 0.0f);
            float* column = column_.data();
            const size_t n = column_.size();
            int32_t j = down_.first[y];
            for (int32_t k = down_.start[y]; k < down_.start[y + 1]; ++k, ++j) {
                const float weight = down_.weights[k];
                const uint8_t* row = Source(j);
                for (size_t i = 0; i < n; ++i)
                    column[i] += weight * static_cast<float>(row[i]);
            }
            ScaleAcross<1>(static_cast<const float*>(column), across_, width_, sum);
        } else {
            std::fill(sum_.begin(), sum_.end(), 0.0f);
            int32_t j = down_.first[y];
            for (int32_t k = down_.start[y]; k < down_.start[y + 1]; ++k, ++j) {
                const float weight = down_.weights[k];
                const float* row = Across(j);
                for (int32_t i = 0; i < width_; ++i)
                    sum[i] += weight * row[i];
            }
        }
        for (int32_t i = 0; i < width_; ++i) {
            const int v = static_cast<int>(sum[i] + 0.5f);
            out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }

private:
    struct Slot {
        int32_t row = -1;
        std::vector<float> values;
    };

    // Source row j as gray bytes: the pixels themselves under a gray ramp palette, else mapped
    // through the palette's luminance.
    const uint8_t* Source(int32_t j) {
        const uint8_t* row = px::Row(image_, j);
        if (identity_)
            return row;
        for (size_t i = 0; i < mapped_.size(); ++i)
            mapped_[i] = gray_[row[i]];
        return mapped_.data();
    }

    const float* Across(int32_t j) {
        for (auto& slot : slots_)
            if (slot.row == j)
                return slot.values.data();
        Slot& slot = slots_[0].row < slots_[1].row ? slots_[0] : slots_[1];
        slot.row = j;
        ScaleAcross<1>(Source(j), across_, width_, slot.values.data());
        return slot.values.data();
    }

    const ImageDescriptor& image_;
    const uint8_t* gray_;
    bool identity_;
    const Taps& across_;
    const Taps& down_;
    int32_t width_;
    bool downFirst_;
    std::vector<float> sum_;
    std::vector<float> column_;
    std::vector<uint8_t> mapped_;
    Slot slots_[2];
};

// The clustered-dot screen as a tile of thresholds: a device pixel turns black when its gray
// is below the tile's value at its place. Round dots grow from the cell centres. Four
// neighbouring cells (a 2 x 2 supercell) take turns at each step of growth, so the screen shows
// four times as many gray levels as a cell has pixels.
class Screen {
public:
    explicit Screen(int32_t dpi) : period_(4 * ScreenStep(dpi)) {
        const int32_t step = period_ / 4;
        const int32_t pitch = 4 * step; // cell spacing along a diagonal, in half pixels
        const int32_t n = period_ * period_;
        struct Place {
            int32_t distance;
            int32_t turn;
            int32_t ds;
            int32_t dt;
            int32_t index;
            bool SameSpot(const Place& o) const {
                return distance == o.distance && turn == o.turn && ds == o.ds && dt == o.dt;
            }
        };
        static constexpr int32_t kTurn[4] = {0, 2, 3, 1}; // diagonal neighbours first
        std::vector<Place> places;
        places.reserve(static_cast<size_t>(n));
        for (int32_t y = 0; y < period_; ++y)
            for (int32_t x = 0; x < period_; ++x) {
                // Pixel centres in half pixels, turned 45 degrees: s along one diagonal, t
                // along the other; cell centres lie where both are multiples of the pitch.
                const int32_t s = (2 * x + 1) + (2 * y + 1);
                const int32_t t = (2 * x + 1) - (2 * y + 1);
                const int32_t m = FloorDiv(s + pitch / 2, pitch);
                const int32_t k = FloorDiv(t + pitch / 2, pitch);
                const int32_t ds = s - m * pitch;
                const int32_t dt = t - k * pitch;
                places.push_back(Place{ds * ds + dt * dt, kTurn[(m & 1) + 2 * (k & 1)], ds, dt,
                                       y * period_ + x});
            }
        std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
            if (a.distance != b.distance)
                return a.distance < b.distance;
            if (a.turn != b.turn)
                return a.turn < b.turn;
            if (a.ds != b.ds)
                return a.ds < b.ds;
            return a.dt < b.dt;
        });
        // The tile holds two whole supercells; the same spot in both darkens at once. A group
        // of g spots taking the places [i, i + g) of the order is black once the darkness
        // 255 - gray covers more than (i + g/2) / n of the tile: gray < 256 - darkness limit.
        limit_.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n;) {
            int32_t g = 1;
            while (i + g < n &&
                   places[static_cast<size_t>(i + g)].SameSpot(places[static_cast<size_t>(i)]))
                ++g;
            const int64_t darkness = (int64_t{2} * i + g) * 255 / (int64_t{2} * n) + 1;
            for (int32_t j = i; j < i + g; ++j)
                limit_[static_cast<size_t>(places[static_cast<size_t>(j)].index)] =
                    static_cast<uint8_t>(256 - darkness);
            i += g;
        }
    }

    // Ink (1 black) for the `width` gray values of row y, from column 0.
    void Row(const uint8_t* gray, int32_t y, int32_t width, uint8_t* ink) const {
        const uint8_t* limits = limit_.data() + static_cast<size_t>(y % period_) * period_;
        int32_t tx = 0;
        for (int32_t x = 0; x < width; ++x) {
            ink[x] = gray[x] < limits[tx] ? 1 : 0;
            if (++tx == period_)
                tx = 0;
        }
    }

private:
    int32_t period_;
    std::vector<uint8_t> limit_;
};

// Serpentine Floyd-Steinberg error diffusion, row after row; errors are kept in sixteenths of
// a gray step and the error row goes on to the next call, also across bands.
class Diffuser {
public:
    explicit Diffuser(int32_t width)
        : width_(width), current_(static_cast<size_t>(width) + 2),
          next_(static_cast<size_t>(width) + 2) {}

    void Row(const uint8_t* gray, uint8_t* ink) {
        int32_t* here = current_.data() + 1; // [-1] and [width] catch what falls off the edges
        int32_t* below = next_.data() + 1;
        const auto spread = [&](int32_t x, int32_t ahead, int32_t error) {
            here[x + ahead] += (error * 7 + 8) >> 4;
            below[x - ahead] += (error * 3 + 8) >> 4;
            below[x] += (error * 5 + 8) >> 4;
            below[x + ahead] += (error + 8) >> 4;
        };
        const auto one = [&](int32_t x, int32_t ahead) {
            const int32_t value = gray[x] * 16 + here[x];
            const bool black = value < 2040; // half of 255, in sixteenths
            ink[x] = black ? 1 : 0;
            spread(x, ahead, value - (black ? 0 : 255 * 16));
        };
        if ((row_ & 1) == 0) {
            for (int32_t x = 0; x < width_; ++x)
                one(x, 1);
        } else {
            for (int32_t x = width_ - 1; x >= 0; --x)
                one(x, -1);
        }
        std::swap(current_, next_);
        std::fill(next_.begin(), next_.end(), 0);
        ++row_;
    }

private:
    int32_t width_;
    int64_t row_ = 0;
    std::vector<int32_t> current_;
    std::vector<int32_t> next_;
};

// Ink bytes (1 black) packed into a 1-bit row of the black-and-white table (0 black, 1 white),
// the first pixel in the top bit.
void PackInk(const uint8_t* ink, int32_t width, uchar* bits) {
    const int32_t whole = width / 8;
    for (int32_t b = 0; b < whole; ++b, ink += 8)
        bits[b] =
            static_cast<uchar>(~((ink[0] << 7) | (ink[1] << 6) | (ink[2] << 5) | (ink[3] << 4) |
                                 (ink[4] << 3) | (ink[5] << 2) | (ink[6] << 1) | ink[7]));
    if (width % 8 != 0) {
        uchar last = 0;
        for (int32_t i = 0; i < width % 8; ++i)
            last = static_cast<uchar>(last | ((ink[i] ^ 1) << (7 - i)));
        bits[whole] = last;
    }
}

// The rows of a band's image, for threads.
struct Rows {
    uchar* bits;
    qsizetype stride;
    uchar* Line(int32_t r) const { return bits + r * stride; }
};

// The printout: its size in device pixels, the frame, and how each band is made.
class Printout {
public:
    Printout(const ImageDescriptor& image, int32_t technique, int32_t width, int32_t height,
             int32_t border, int32_t dpi)
        : image_(image), technique_(technique), width_(width), height_(height),
          border_(std::min({border, width, height})), innerWidth_(width - 2 * border_),
          innerHeight_(height - 2 * border_) {
        if (innerWidth_ <= 0 || innerHeight_ <= 0) { // all frame
            innerWidth_ = 0;
            innerHeight_ = 0;
        } else {
            across_ = MakeTaps(image.width, innerWidth_);
            down_ = MakeTaps(image.height, innerHeight_);
        }
        identity_ = true;
        for (int i = 0; i < 256; ++i) {
            const Rgb& c = image.palette[i];
            gray_[i] = px::Luminance(c.red, c.green, c.blue);
            identity_ = identity_ && (i >= image.paletteSize || gray_[i] == i);
        }
        identity_ = identity_ && image.paletteSize == 256;
        if (technique_ == kPrintHalftone)
            screen_.emplace(dpi);
        if (technique_ == kPrintScatter && innerWidth_ > 0)
            diffuser_.emplace(innerWidth_);
    }

    int32_t BandRows(int64_t bandPixels) const {
        return static_cast<int32_t>(std::clamp<int64_t>(bandPixels / width_, 1, height_));
    }

    // Device rows [first, first + rows) as the image to draw; null when memory runs out.
    QImage Band(int32_t first, int32_t rows) {
        QImage gray(width_, rows, QImage::Format_Grayscale8);
        if (gray.isNull())
            return gray;
        const int64_t work =
            int64_t{rows} * width_ + int64_t{image_.width} * image_.height * rows / height_;
        // Rows are reached through one pointer taken here: QImage::scanLine() on a shared image
        // would touch its detach counter from every thread.
        const Rows grayRows{gray.bits(), gray.bytesPerLine()};
        if (!px::ForBands(rows, work,
                          [&](int32_t from, int32_t to) { Scale(grayRows, first, from, to); }))
            return {};
        if (technique_ == kPrintGray)
            return gray;
        QImage dots(width_, rows, QImage::Format_Mono);
        if (dots.isNull())
            return dots;
        // Black first, then white: the table a PDF or printer engine writes as a 1-bit image
        // rather than widening it to colour.
        dots.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        const bool done = technique_ == kPrintHalftone
                              ? px::ForBands(rows, int64_t{rows} * width_,
                                             [&, dotRows = Rows{dots.bits(), dots.bytesPerLine()}](
                                                 int32_t from, int32_t to) {
                                                 Dots(grayRows, dotRows, first, from, to);
                                             })
                              : Scatter(gray, dots, first);
        return done ? dots : QImage();
    }

private:
    bool InFrame(int32_t y) const {
        return y < border_ || y >= height_ - border_ || innerWidth_ == 0;
    }

    // Band rows [from, to) scaled into gray, the frame black.
    void Scale(const Rows& gray, int32_t first, int32_t from, int32_t to) {
        std::optional<GrayScaler> scaler;
        if (innerWidth_ > 0)
            scaler.emplace(image_, gray_, identity_, across_, down_);
        for (int32_t r = from; r < to; ++r) {
            uint8_t* line = gray.Line(r);
            const int32_t y = first + r;
            if (InFrame(y)) {
                std::memset(line, 0, static_cast<size_t>(width_));
                continue;
            }
            std::memset(line, 0, static_cast<size_t>(border_));
            scaler->Get(y - border_, line + border_);
            std::memset(line + border_ + innerWidth_, 0, static_cast<size_t>(border_));
        }
    }

    // Halftone dots for band rows [from, to); the frame, black in gray, is black in any screen.
    void Dots(const Rows& gray, const Rows& dots, int32_t first, int32_t from, int32_t to) {
        std::vector<uint8_t> ink(static_cast<size_t>(width_));
        for (int32_t r = from; r < to; ++r) {
            screen_->Row(gray.Line(r), first + r, width_, ink.data());
            PackInk(ink.data(), width_, dots.Line(r));
        }
    }

    // Scattered dots for the band, inside the frame only, so that no error runs into it.
    bool Scatter(const QImage& gray, QImage& dots, int32_t first) {
        std::vector<uint8_t> ink(static_cast<size_t>(width_), 1);
        for (int32_t r = 0; r < gray.height(); ++r) {
            if (InFrame(first + r)) {
                std::fill(ink.begin(), ink.end(), uint8_t{1});
            } else {
                diffuser_->Row(gray.constScanLine(r) + border_, ink.data() + border_);
            }
            PackInk(ink.data(), width_, dots.scanLine(r));
        }
        return true;
    }

    const ImageDescriptor& image_;
    int32_t technique_;
    int32_t width_;
    int32_t height_;
    int32_t border_;
    int32_t innerWidth_;
    int32_t innerHeight_;
    Taps across_;
    Taps down_;
    uint8_t gray_[256] = {};
    bool identity_ = false;
    std::optional<Screen> screen_;
    std::optional<Diffuser> diffuser_;
};

} // namespace

int32_t ScreenStep(int32_t dpi) {
    const auto step = static_cast<int32_t>(std::lround(dpi / (std::sqrt(2.0) * kScreenLines)));
    return std::max(step, 3);
}

int32_t PrintOnto(QPaintDevice* device, int32_t technique, const ImageDescriptor* image,
                  const PrintRect* rect, int32_t border, int64_t bandPixels) {
    if (device == nullptr || !px::IsUsable(image))
        return kBadImage;
    if (image->bitsPerPixel != 8)
        return kBadBitsPerPixel;
    if (technique != kPrintGray && technique != kPrintHalftone && technique != kPrintScatter)
        return kBadImage;
    if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top || border < 0)
        return kBadImage;
    const int32_t dpiX = device->logicalDpiX();
    const int32_t dpiY = device->logicalDpiY();
    if (dpiX <= 0 || dpiY <= 0 || dpiX > kMaxDpi || dpiY > kMaxDpi)
        return kBadImage;
    const int64_t left = ToDots(rect->left, dpiX);
    const int64_t top = ToDots(rect->top, dpiY);
    const int64_t width = ToDots(int64_t{rect->right} - rect->left, dpiX);
    const int64_t height = ToDots(int64_t{rect->bottom} - rect->top, dpiY);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        std::max(std::abs(left), std::abs(top)) > kMaxSide)
        return kBadImage;

    try {
        Printout printout(*image, technique, static_cast<int32_t>(width),
                          static_cast<int32_t>(height), border, dpiX);
        QPainter painter;
        if (!painter.begin(device))
            return kCantCreate;
        // One image pixel on one device pixel: no smoothing, no lossy recompression of gray.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setRenderHint(QPainter::LosslessImageRendering, true);
        painter.setPen(Qt::black); // the ink of 1-bit images drawn as masks
        const int32_t rows = printout.BandRows(bandPixels > 0 ? bandPixels : kBandPixels);
        for (int32_t first = 0; first < height; first += rows) {
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(rows, height - first));
            const QImage band = printout.Band(first, count);
            if (band.isNull()) {
                painter.end();
                return kNoMemory;
            }
            painter.drawImage(QPoint(static_cast<int>(left), static_cast<int>(top + first)), band);
        }
        return painter.end() ? kOk : kCantCreate;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

} // namespace print

int32_t printimage(QPagedPaintDevice* printer, int32_t technique, const ImageDescriptor* image,
                   const PrintRect* rect, int32_t border, int32_t /*reserved*/) {
    return print::PrintOnto(printer, technique, image, rect, border);
}

} // namespace imglib

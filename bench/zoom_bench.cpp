// Zooming a 24-megapixel picture (6000 x 4000, in 24 and in 4 bits): the time to build its
// reduced copies, then RenderZoomed frames of a 1920 x 1080 view scrolled 10 device pixels a
// frame (across and down, turning back at the edges) at one to one, fitted, at 2/3, at 1/3
// and at 4x.
// Prints the median and the worst milliseconds a frame beside the 16 ms of a frame at 60 Hz.
//
//   zoom_bench [--frames N]     (default 300 frames a zoom)

#include "image/lib/imglib.h"
#include "image/zoom_view.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace vimo;

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int32_t kViewWidth = 1920;
constexpr int32_t kViewHeight = 1080;
constexpr double kTargetMs = 16;

struct Owned {
    imglib::ImageDescriptor d{};
    ~Owned() { imglib::freeimage(&d); }
};

// Smooth gradients with a little noise, so that no row is like another.
bool MakePicture(int32_t bits, Owned& picture) {
    if (imglib::allocimage(&picture.d, kWidth, kHeight, bits) != imglib::kOk)
        return false;
    std::mt19937 random(1);
    if (bits == 4)
        for (int i = 0; i < 16; ++i)
            picture.d.palette[i] = {static_cast<uint8_t>(i * 17),
                                    static_cast<uint8_t>(255 - i * 13),
                                    static_cast<uint8_t>(i * 7)};
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = picture.d.pixels + static_cast<size_t>(y) * picture.d.stride;
        for (int32_t x = 0; x < kWidth; ++x) {
            const auto noise = static_cast<int>(random() % 16);
            if (bits == 24) {
                row[3 * x] = static_cast<uint8_t>((x * 255 / kWidth + noise) & 255);
                row[3 * x + 1] = static_cast<uint8_t>((y * 255 / kHeight + noise) & 255);
                row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 40 + noise) & 255);
            } else {
                const auto index = static_cast<uint8_t>(((x / 200 + y / 150) + noise / 8) & 15);
                row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0xF0) | index)
                                      : static_cast<uint8_t>((row[x >> 1] & 0x0F) | (index << 4));
            }
        }
    }
    return true;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Zoom {
    const char* name;
    std::function<void(ZoomState&)> set;
};

// Times `frames` frames, the view moving 10 device pixels across and down each time; a
// direction turns back when the view stops moving along it.
void TimeFrames(const Owned& picture, const ZoomPyramid& pyramid, const Zoom& zoom, int frames,
                const char* depth) {
    ZoomState state;
    state.Reset(kWidth, kHeight, kViewWidth, kViewHeight);
    zoom.set(state);
    QImage out(kViewWidth, kViewHeight, QImage::Format_RGB32);
    std::vector<double> times;
    double dx = 10, dy = 10;
    bool ok = true;
    for (int i = 0; i < frames; ++i) {
        const double x = state.originX(), y = state.originY();
        state.PanBy(dx, dy);
        if (state.originX() == x)
            dx = -dx;
        if (state.originY() == y)
            dy = -dy;
        const auto start = std::chrono::steady_clock::now();
        ok = RenderZoomed(picture.d, pyramid, state, out) && ok;
        times.push_back(Ms(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double worst = times.back();
    std::printf("%-7s %-9s zoom %.4f  median %6.2f ms  worst %6.2f ms  (target %.0f ms: %s)%s\n",
                depth, zoom.name, state.zoom(), median, worst, kTargetMs,
                worst < kTargetMs    ? "met"
                : median < kTargetMs ? "median met"
                                     : "MISSED",
                ok ? "" : "  [drawing failed]");
}

} // namespace

int main(int argc, char* argv[]) {
    int frames = 300;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));

    const Zoom zooms[] = {
        {"1:1", [](ZoomState&) {}},
        {"fit", [](ZoomState& s) { s.Fit(); }},
        // From the picture itself: a 4-bit one is converted row by row as it shows.
        {"2/3", [](ZoomState& s) { s.StepAbout(false, kViewWidth / 2.0, kViewHeight / 2.0); }},
        {"1/3",
         [](ZoomState& s) {
             for (int i = 0; i < 3; ++i) // 2/3, 1/2, 1/3
                 s.StepAbout(false, kViewWidth / 2.0, kViewHeight / 2.0);
         }},
        {"4x",
         [](ZoomState& s) {
             for (int i = 0; i < 4; ++i) // 1.5, 2, 3, 4
                 s.StepAbout(true, kViewWidth / 2.0, kViewHeight / 2.0);
         }},
    };
    std::printf("picture %d x %d, view %d x %d, %d frames a zoom, scrolling 10 px a frame\n",
                kWidth, kHeight, kViewWidth, kViewHeight, frames);
    for (const int32_t bits : {24, 4}) {
        Owned picture;
        if (!MakePicture(bits, picture)) {
            std::fprintf(stderr, "zoom_bench: no memory for the %d-bit picture\n", bits);
            return 1;
        }
        char depth[16];
        std::snprintf(depth, sizeof depth, "%d-bit", bits);
        ZoomPyramid pyramid;
        std::vector<double> builds;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            if (!pyramid.Build(picture.d)) {
                std::fprintf(stderr, "zoom_bench: the reduced copies failed\n");
                return 1;
            }
            builds.push_back(Ms(std::chrono::steady_clock::now() - start));
        }
        std::sort(builds.begin(), builds.end());
        size_t bytes = 0;
        for (int k = 1; k <= pyramid.levels(); ++k)
            bytes += static_cast<size_t>(pyramid.level(k).sizeInBytes());
        std::printf("%-7s reduced copies: %d levels, %.1f MB (picture in 24 bits %.1f MB), built "
                    "in %.1f ms (median of 3)\n",
                    depth, pyramid.levels(), bytes / 1e6, kWidth * 3.0 * kHeight / 1e6, builds[1]);
        for (const Zoom& zoom : zooms)
            TimeFrames(picture, pyramid, zoom, frames, depth);
    }
    return 0;
}

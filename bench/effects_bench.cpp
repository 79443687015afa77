// Times every pixel routine on one large 24-bit image and prints "name milliseconds" lines
// (the best of a few runs), for bench/effects_vs_imagemagick.sh and for people.
//
//   effects_bench [IN.ppm | IN.jpg | ...] [--runs N] [--eight-bit] [--write-palette OUT.ppm]
//
// --eight-bit first reduces the image to 8 bits (colorscatter) and times the effects and
// resizes on that paletted image.
// Without an input it makes a 6000 x 4000 image of smooth gradients and noise. PPM (P6) is
// read directly; any other file goes through QImage.

#include "image/lib/imglib.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace imglib;

namespace {

// Owns one descriptor's pixels for a scope. The zeroed start gives freeimage defined fields even
// when a reader fails before allocating. Readers take it by reference and main swaps the inner d,
// so one object frees one buffer.
struct Owned {
    ImageDescriptor d{};
    ~Owned() { freeimage(&d); }
};

// Fills a 24-bit image from a binary PPM whose maximum value is 255. A comment line in the header
// stops fscanf before three numbers are read, so such a file is refused. On a false return the
// caller's Owned still frees whatever was allocated.
bool ReadPpm(const char* path, Owned& image) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    int width = 0, height = 0, maxValue = 0;
    // fgetc takes the one whitespace byte that ends the header. Left unread, it would become the
    // first red value and shift every channel by one. A space in the format would not do, since it
    // would also swallow pixel bytes that happen to equal whitespace.
    const bool header = std::fscanf(file, "P6 %d %d %d", &width, &height, &maxValue) == 3 &&
                        maxValue == 255 && std::fgetc(file) != EOF;
    bool ok = header && allocimage(&image.d, width, height, 24) == kOk;
    // The file's rows are packed while the image's start at multiples of stride, so each row is
    // read on its own. fread counts whole 3-byte pixels: a file cut off in a row gives fewer than
    // width and ends the loop with false.
    for (int y = 0; ok && y < height; ++y)
        ok = std::fread(image.d.pixels + static_cast<size_t>(y) * image.d.stride, 3,
                        static_cast<size_t>(width), file) == static_cast<size_t>(width);
    std::fclose(file);
    return ok;
}

bool ReadWithQt(const char* path, Owned& image) {
    QImage loaded(QString::fromLocal8Bit(path));
    if (loaded.isNull())
        return false;
    // RGB888 puts red, green and blue in the byte order ReadPpm produces, so the routines see the
    // same layout from both readers. Only width * 3 bytes a row are copied below because Qt pads
    // its lines to 4 bytes: 5 pixels are 15 bytes in a line of 16.
    loaded = loaded.convertToFormat(QImage::Format_RGB888);
    if (allocimage(&image.d, loaded.width(), loaded.height(), 24) != kOk)
        return false;
    for (int y = 0; y < loaded.height(); ++y)
        std::memcpy(image.d.pixels + static_cast<size_t>(y) * image.d.stride,
                    loaded.constScanLine(y), static_cast<size_t>(loaded.width()) * 3);
    return true;
}

// Smooth colour gradients with a little noise, like a photograph as far as caches and the
// median's branches are concerned.
bool MakeImage(Owned& image) {
    const int w = 6000, h = 4000;
    if (allocimage(&image.d, w, h, 24) != kOk)
        return false;
    // The fixed seed makes the same picture on each run, so timings from different builds can be
    // compared.
    std::mt19937 random(1);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = image.d.pixels + static_cast<size_t>(y) * image.d.stride;
        for (int x = 0; x < w; ++x, p += 3) {
            // The remainder is 0 to 16, so the noise runs from -8 to 8. The clamps below are
            // needed at the dark and bright ends: at x = 0 a noise of -8 would otherwise wrap to
            // 248.
            const int noise = static_cast<int>(random() % 17) - 8;
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / w + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / h + noise, 0, 255));
            // A diagonal ramp that rises by one every 16 pixels and starts again at 0 when x + y
            // reaches 4096, which adds hard edges to the otherwise smooth picture.
            p[2] = static_cast<uint8_t>(std::clamp(((x + y) / 16) % 256 + noise, 0, 255));
        }
    }
    return true;
}

// Writes the palette that rainbowpalette sets as a picture 256 pixels wide and 1 high, one pixel
// per entry in index order. The 8-bit image exists just to carry the palette; its own pixels are
// not read.
bool WritePalette(const char* path) {
    Owned image;
    if (allocimage(&image.d, 256, 1, 8) != kOk || rainbowpalette(&image.d) != kOk)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    std::fprintf(file, "P6\n256 1\n255\n");
    for (const Rgb& c : image.d.palette) {
        const uint8_t rgb[3] = {c.red, c.green, c.blue};
        std::fwrite(rgb, 1, 3, file);
    }
    // Bytes still in stdio's buffer reach the file at the close, so a failure to write them shows
    // up here.
    return std::fclose(file) == 0;
}

// One line of the table in main. The result's size and depth stand here because main allocates the
// result before the routine runs. Width and height fall back to the source's independently of each
// other.
struct Case {
    const char* name;
    int width; // of the result; 0: the source's
    int height;
    int bits;
    // Takes the source first and the result second. Routines with settings of their own are
    // wrapped in lambdas that fix those values, so the timing loop can call them all alike.
    std::function<int32_t(const ImageDescriptor*, ImageDescriptor*)> run;
};

} // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    int runs = 3;
    bool eightBit = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is no number; raising that to 1 ensures the loop measures
            // something and best does not stay at 1e300.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--eight-bit") == 0) {
            eightBit = true;
        } else if (std::strcmp(argv[i], "--write-palette") == 0 && i + 1 < argc) {
            // Ends the program at once: arguments after this one are not looked at and nothing is
            // timed.
            return WritePalette(argv[++i]) ? 0 : 1;
        } else {
            input = argv[i];
        }
    }
    Owned source;
    const size_t length = input ? std::strlen(input) : 0;
    // The length test keeps input + length - 4 inside the string and, with length 0 for no input,
    // keeps strcmp away from a null pointer. The match is case-sensitive, so a name ending in .PPM
    // goes through QImage.
    const bool ppm = length > 4 && (std::strcmp(input + length - 4, ".ppm") == 0 ||
                                    std::strcmp(input + length - 4, ".pnm") == 0);
    const bool loaded = input == nullptr
                            ? MakeImage(source)
                            : (ppm ? ReadPpm(input, source) : ReadWithQt(input, source));
    if (!loaded) {
        std::fprintf(stderr, "effects_bench: cannot read %s\n", input ? input : "(generated)");
        return 1;
    }
    if (eightBit) {
        Owned reduced;
        if (allocimage(&reduced.d, source.d.width, source.d.height, 8) != kOk ||
            colorscatter(&source.d, &reduced.d, 1) != kOk) {
            std::fprintf(stderr, "effects_bench: cannot reduce to 8 bits\n");
            return 1;
        }
        // After the swap source holds the 8-bit image, and reduced frees the 24-bit one at the end
        // of this block, before any timing starts.
        std::swap(source.d, reduced.d);
    }
    // Read after the reduction, so with --eight-bit the table below asks for 8-bit results where
    // it says bits.
    const int w = source.d.width, h = source.d.height;
    const int bits = source.d.bitsPerPixel;
    std::printf("# %d x %d x %d, best of %d runs, milliseconds\n", w, h, bits, runs);

    // The sizes follow the source: for 6000 x 4000 the quarter is 1500 x 1000, the preview 177 x
    // 118 and the double 12000 x 8000. The preview's height is at least 1 for very flat pictures,
    // and each doubled side stops at 16000, which can change the proportions.
    const Case cases[] = {
        {"negative", 0, 0, bits, negative},
        {"mirrorimage", 0, 0, bits, mirrorimage},
        {"flipimage", 0, 0, bits, flipimage},
        {"gammabrighten", 0, 0, bits, [](auto s, auto r) { return gammabrighten(0.5, s, r); }},
        {"changebright", 0, 0, bits, [](auto s, auto r) { return changebright(50, s, r); }},
        {"expandcontrast", 0, 0, bits, [](auto s, auto r) { return expandcontrast(50, 50, s, r); }},
        {"kodalith", 0, 0, bits, [](auto s, auto r) { return kodalith(128, s, r); }},
        {"blurthresh", 0, 0, bits, [](auto s, auto r) { return blurthresh(255, s, r); }},
        {"sharpen", 0, 0, bits, sharpen},
        {"sharpengentle", 0, 0, bits, sharpengentle},
        {"removenoise", 0, 0, bits, removenoise},
        {"pixellize", 0, 0, bits, [](auto s, auto r) { return pixellize(10, s, r); }},
        {"resize_quarter", w / 4, h / 4, bits, resize},
        {"resize_preview", 177, std::max(1, h * 177 / w), bits, resize},
        {"resize_double", std::min(w * 2, 16000), std::min(h * 2, 16000), bits, resize},
        {"colortogray", 0, 0, 8, colortogray},
        {"colorscatter", 0, 0, 8, [](auto s, auto r) { return colorscatter(s, r, 1); }},
    };
    for (const Case& c : cases) {
        Owned result;
        // Allocated once per case and outside the clock. The first run may still pay for touching
        // fresh memory, which the best of several runs leaves out.
        if (allocimage(&result.d, c.width ? c.width : w, c.height ? c.height : h, c.bits) != kOk) {
            std::printf("%s failed-to-allocate\n", c.name);
            continue;
        }
        double best = 1e300;
        int32_t code = kOk;
        // Stops at the first code other than kOk; the case then prints that code instead of a
        // time, and the next case still runs.
        for (int run = 0; run < runs && code == kOk; ++run) {
            const auto start = std::chrono::steady_clock::now();
            code = c.run(&source.d, &result.d);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        if (code != kOk)
            std::printf("%s code %d\n", c.name, code);
        else
            std::printf("%s %.1f\n", c.name, best);
        // Output to a pipe is held back in a buffer; flushing per case lets a reader follow along
        // and keeps finished results if a later routine crashes.
        std::fflush(stdout);
    }
    return 0;
}

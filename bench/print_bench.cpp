// Prints one gray image to a PDF file through printimage, as the print command does, for
// bench/print_bench.sh (which times the whole process) and for people.
//
//   print_bench IN.pgm OUT.pdf TECHNIQUE [WIDTH_INCHES [DPI]]
//
// IN is a binary PGM (P5, 8 bits), read straight into an 8-bit image. The page is exactly the
// printout: WIDTH_INCHES (default 8) wide, the height in the image's proportion, no margins,
// at DPI (default 600) dots per inch. TECHNIQUE is 0 gray, 1 halftone or 2 scatter. Prints
// "printimage CODE MILLISECONDS" on success.

#include "image/lib/imglib.h"

#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace imglib;

namespace {

bool ReadPgm(const char* path, ImageDescriptor& image) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    int width = 0, height = 0, maxValue = 0;
    const bool header = std::fscanf(file, "P5 %d %d %d", &width, &height, &maxValue) == 3 &&
                        maxValue == 255 && std::fgetc(file) != EOF;
    bool ok = header && allocimage(&image, width, height, 8) == kOk;
    for (int y = 0; ok && y < height; ++y)
        ok = std::fread(image.pixels + static_cast<size_t>(y) * image.stride, 1,
                        static_cast<size_t>(width), file) == static_cast<size_t>(width);
    std::fclose(file);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s IN.pgm OUT.pdf TECHNIQUE [WIDTH_INCHES [DPI]]\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv); // the PDF writer's fonts and page sizes
    ImageDescriptor image{};
    if (!ReadPgm(argv[1], image)) {
        std::fprintf(stderr, "%s: cannot read %s as an 8-bit binary PGM\n", argv[0], argv[1]);
        return 1;
    }
    const int technique = std::atoi(argv[3]);
    const double inches = argc > 4 ? std::atof(argv[4]) : 8.0;
    const int dpi = argc > 5 ? std::atoi(argv[5]) : 600;
    const double tall = inches * image.height / image.width;

    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setResolution(dpi);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(inches, tall), QPageSize::Inch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    const PrintRect rect{0, 0, static_cast<int32_t>(std::lround(inches * 1000)),
                         static_cast<int32_t>(std::lround(tall * 1000))};
    const auto start = std::chrono::steady_clock::now();
    const int32_t code = printimage(&writer, technique, &image, &rect, 0, 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    freeimage(&image);
    std::printf("printimage %d %lld\n", code, static_cast<long long>(took.count()));
    return code == kOk ? 0 : 1;
}

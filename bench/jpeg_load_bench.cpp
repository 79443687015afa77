// Times, in one process, loading a JPEG through our library (jpeginfo, allocimage, loadjpg)
// against libjpeg-turbo decoding the same file row by row into one reused row buffer (what
// djpeg does before it writes its output). Prints the best of RUNS for each and the ratio.
//
//   jpeg_load_bench FILE [RUNS]

#include "image/lib/imglib.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

double Millis(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Decodes the whole picture and throws the pixels away. False means the file could not be opened;
// a fatal decoding error goes to libjpeg's standard handler, which prints a message and exits the
// process.
bool DecodeWithLibjpeg(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // Set before the decompressor is created, because creating it already reports errors through
    // err.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header chooses a default output colour space and jpeg_start_decompress fixes it,
    // so the request belongs between them. RGB also justifies the 3 bytes per pixel of the row
    // buffer.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> row(static_cast<size_t>(cinfo.output_width) * 3);
    // The library advances output_scanline itself as rows are delivered.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
}

// The size and depth come from jpeginfo, so its header pass and the allocation are part of the
// measured time.
bool LoadWithOurs(const char* path) {
    imglib::InfoRecordJpg info{};
    if (imglib::jpeginfo(path, &info) != 0)
        return false;
    imglib::ImageDescriptor image;
    if (imglib::allocimage(&image, info.width, info.height, info.bitsPerPixel) != 0)
        return false;
    const bool ok = imglib::loadjpg(path, &image) == 0;
    imglib::freeimage(&image);
    return ok;
}

// Gives the shortest run in milliseconds, or -1 as soon as one fails; main tells failure from a
// time by the sign.
template <typename F> double Best(int runs, F&& run) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run())
            return -1;
        const double took = Millis(std::chrono::steady_clock::now() - start);
        if (took < best)
            best = took;
    }
    return best;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: jpeg_load_bench FILE [RUNS]\n");
        return 2;
    }
    const char* path = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    // The libjpeg runs come first and so bring the file into the system's cache for both; taking
    // the best keeps a slow first read out of the ratio.
    const double theirs = Best(runs, [&] { return DecodeWithLibjpeg(path); });
    const double ours = Best(runs, [&] { return LoadWithOurs(path); });
    if (theirs < 0 || ours < 0) {
        std::fprintf(stderr, "jpeg_load_bench: cannot decode %s\n", path);
        return 1;
    }
    std::printf("libjpeg-turbo decode (in process): %8.1f ms\n", theirs);
    std::printf("our load (in process):             %8.1f ms\n", ours);
    std::printf("ratio ours/libjpeg-turbo: %.2f\n", ours / theirs);
    return 0;
}

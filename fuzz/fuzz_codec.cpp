// One libFuzzer target per graphic type (chosen by VIMO_FUZZ_TYPE_<type>): the type's info
// routine on the input, then, when it succeeds, allocimage at the reported size (whatever it
// is) and the type's load routine, then freeimage. The routines take file names, so each input
// is written to a memory file and passed as /proc/self/fd/N.

#include "image/lib/imglib.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace imglib;

template <typename Info>
int Run(int32_t (*info)(const char*, Info*), int32_t (*load)(const char*, ImageDescriptor*),
        const char* path) {
    Info record{};
    if (info(path, &record) != kOk)
        return 0;
    // Every size the info routine accepts is loaded: the readers must refuse, at info time,
    // a size their data cannot fill, so large declared sizes are part of what is fuzzed.
    // BMP heights are negative for top-down files (bmpinfo refuses the most negative one).
    const int32_t height =
        record.height == std::numeric_limits<int32_t>::min() ? 0 : std::abs(record.height);
    ImageDescriptor image;
    if (allocimage(&image, record.width, height, record.bitsPerPixel) != kOk)
        return 0;
    load(path, &image);
    freeimage(&image);
    return 0;
}

// The memory file that holds the current input, made once.
const char* InputPath() {
    static char path[64] = {};
    if (path[0] == '\0') {
        const int fd = memfd_create("fuzz-input", 0);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
    static const char* path = InputPath();
    const int fd = std::atoi(path + sizeof("/proc/self/fd/") - 1);
    if (ftruncate(fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

} // namespace

#if defined(VIMO_FUZZ_TYPE_heif)
// libheif 1.15's AV1 path leaks on some damaged files, inside libdav1d (an empty data unit)
// and in the decoder plugin (the picture it made before failing). Neither is ours: our holders
// release every context, handle and picture we are given. Other leaks are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdav1d.so\nleak:heif_image_create\n";
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteInput(data, size))
        std::abort();
    const char* path = InputPath();
#if defined(VIMO_FUZZ_TYPE_bmp)
    return Run(bmpinfo, loadbmp, path);
#elif defined(VIMO_FUZZ_TYPE_gif)
    return Run(gifinfo, loadgif, path);
#elif defined(VIMO_FUZZ_TYPE_jpg)
    return Run(jpeginfo, loadjpg, path);
#elif defined(VIMO_FUZZ_TYPE_pcx)
    return Run(pcxinfo, loadpcx, path);
#elif defined(VIMO_FUZZ_TYPE_tif)
    return Run(tiffinfo, loadtif, path);
#elif defined(VIMO_FUZZ_TYPE_tga)
    return Run(tgainfo, loadtga, path);
#elif defined(VIMO_FUZZ_TYPE_png)
    return Run(pnginfo, loadpng, path);
#elif defined(VIMO_FUZZ_TYPE_webp)
    // The whole picture, then a preview decoded at its size. A lossless WebP of a flat picture
    // really holds 16383 x 16383 pixels in 10 KB, and libwebp keeps the whole of it as 32-bit
    // pixels besides our rows (more than the 2 GB a run may use, and seconds of decoding):
    // such sizes are checked by the info routine only.
    constexpr int64_t kLargestDecoded = int64_t{1} << 22;
    InfoRecordPicture record{};
    if (webpinfo(path, &record) != kOk || int64_t{record.width} * record.height > kLargestDecoded)
        return 0;
    Run(webpinfo, loadwebp, path);
    ImageDescriptor preview;
    if (allocimage(&preview, 16, 12, 24) == kOk) {
        loadwebppreview(path, &preview);
        freeimage(&preview);
    }
    return 0;
#elif defined(VIMO_FUZZ_TYPE_heif)
    // The primary image, then a preview as the previews take it (from a thumbnail of at least
    // 16 x 12 when there is one, the primary image proved all the same).
    Run(heifinfo, loadheif, path);
    ImageDescriptor preview;
    if (allocimage(&preview, 16, 12, 24) == kOk) {
        loadheifpreview(path, &preview, 1);
        freeimage(&preview);
    }
    return 0;
#else
#error "define VIMO_FUZZ_TYPE_<type>"
#endif
}

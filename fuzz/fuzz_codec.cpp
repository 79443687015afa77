// One libFuzzer target per graphic type (chosen by VIMO_FUZZ_TYPE_<type>): the type's info
// routine on the input, then, when it succeeds, allocimage at the reported size and the
// type's load routine, then freeimage. The routines take file names, so each input is
// written to a memory file and passed as /proc/self/fd/N.

#include "image/lib/imglib.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace imglib;

// Larger images are skipped: they only slow fuzzing down, the size checks are the same.
constexpr int64_t kMaxPixels = int64_t{64} << 20;

template <typename Info>
int Run(int32_t (*info)(const char*, Info*), int32_t (*load)(const char*, ImageDescriptor*),
        const char* path) {
    Info record{};
    if (info(path, &record) != kOk)
        return 0;
    const int32_t width = record.width;
    const int32_t height = record.height;
    const int32_t bits = record.bitsPerPixel;
    if (width > 0 && height > 0 && int64_t{width} * height > kMaxPixels)
        return 0;
    ImageDescriptor image;
    if (allocimage(&image, width, height, bits) != kOk)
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
#else
#error "define VIMO_FUZZ_TYPE_<type>"
#endif
}

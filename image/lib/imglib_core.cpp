// Allocation, release and copying of images, and the layout checks of the info records.

#include "image/lib/imglib.h"
#include "image/lib/large_buffer.h"
#include "image/lib/pixels.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace imglib {

// Fixes the byte layout of the info records at compile time, then creates, frees and copies the
// pixel buffers behind an ImageDescriptor. allocimage sizes a request with RowStride, takes zeroed
// memory from mem::Allocate and notes in mappedPixels which of its two sources supplied it.
// freeimage hands that flag back with stride times height, from which mem::Release works out how
// to give the memory up. So stride, height and mappedPixels must stay as allocimage set them while
// the pixels live.
static_assert(sizeof(InfoRecordBmp) == 40);
static_assert(offsetof(InfoRecordBmp, width) == 4 && offsetof(InfoRecordBmp, height) == 8 &&
              offsetof(InfoRecordBmp, bitsPerPixel) == 14);
static_assert(sizeof(InfoRecordGif) == 36);
static_assert(offsetof(InfoRecordGif, width) == 0 && offsetof(InfoRecordGif, height) == 4 &&
              offsetof(InfoRecordGif, bitsPerPixel) == 12);
static_assert(sizeof(InfoRecordJpg) == 40);
static_assert(offsetof(InfoRecordJpg, width) == 4 && offsetof(InfoRecordJpg, height) == 8 &&
              offsetof(InfoRecordJpg, bitsPerPixel) == 36);
static_assert(sizeof(InfoRecordPcx) == 32);
static_assert(offsetof(InfoRecordPcx, width) == 4 && offsetof(InfoRecordPcx, height) == 8 &&
              offsetof(InfoRecordPcx, bitsPerPixel) == 28);
static_assert(sizeof(InfoRecordTif) == 36);
static_assert(offsetof(InfoRecordTif, width) == 4 && offsetof(InfoRecordTif, height) == 8 &&
              offsetof(InfoRecordTif, bitsPerPixel) == 32);
static_assert(sizeof(InfoRecordTga) == 56);
static_assert(offsetof(InfoRecordTga, width) == 4 && offsetof(InfoRecordTga, height) == 8 &&
              offsetof(InfoRecordTga, bitsPerPixel) == 32);

namespace {

// The largest pixel buffer we agree to allocate (2 GiB), so a forged header cannot make us
// ask for absurd amounts of memory.
constexpr int64_t kMaxImageBytes = int64_t{1} << 31;

void ReleasePixels(ImageDescriptor* image) {
    mem::Release(image->pixels,
                 static_cast<size_t>(image->stride) * static_cast<size_t>(image->height),
                 image->mappedPixels != 0);
}

// A 2 MiB huge page.
constexpr size_t kHugePage = size_t{2} << 20;
// From here on a buffer is mapped: a 6 MB photograph then takes three huge pages, not 1,400
// small ones, and a 2 MB one one.
constexpr size_t kMapThreshold = size_t{1} << 20;

// Rounds up to whole huge pages: 6,000,000 bytes become 3 pages, 6,291,456 bytes. Allocate and
// Release must both use it, or the unmapped length would differ from the mapped one.
size_t MappedSize(size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

namespace mem {

// Both sources give zeroed memory: calloc by definition, an anonymous mapping because the kernel
// fills it with zeros. On failure the result is null and `mapped` is false.
uint8_t* Allocate(size_t bytes, bool& mapped) {
    mapped = false;
    if (bytes < kMapThreshold)
        return static_cast<uint8_t*>(std::calloc(bytes, 1));
    const size_t size = MappedSize(bytes);
    // mmap aligns only to the ordinary page size. One extra huge page guarantees that an aligned
    // window of `size` bytes fits wherever the mapping starts.
    void* raw =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    // Trim the mapping to an aligned window of exactly `size` bytes.
    const auto start = reinterpret_cast<uintptr_t>(raw);
    // Rounds up by masking, which needs kHugePage to be a power of two. A start ending in 0x300000
    // gives 0x400000, so head and tail are 1 MiB each.
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    const size_t head = aligned - start;
    if (head > 0)
        munmap(raw, head);
    const size_t tail = kHugePage - head;
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE); // advice only
    mapped = true;
    return reinterpret_cast<uint8_t*>(aligned);
}

// `bytes` and `mapped` must be what Allocate was given and returned, since they choose between
// munmap and free and set the length.
void Release(uint8_t* buffer, size_t bytes, bool mapped) {
    if (buffer == nullptr)
        return;
    if (mapped)
        munmap(buffer, MappedSize(bytes));
    else
        std::free(buffer);
}

} // namespace mem

int32_t RowStride(int32_t width, int32_t bitsPerPixel) {
    // Worked in 64 bits so that a huge width cannot overflow before the range check. Five 24-bit
    // pixels take 120 bits, 15 bytes, padded to 16.
    const int64_t bits = int64_t{width} * bitsPerPixel;
    const int64_t bytes = (bits + 7) / 8;
    const int64_t aligned = (bytes + 3) & ~int64_t{3};
    if (aligned > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(aligned);
}

// The descriptor is untouched on failure and overwritten on success, so one that still owns pixels
// must go through freeimage first.
int32_t allocimage(ImageDescriptor* image, int32_t width, int32_t height, int32_t bitsPerPixel) {
    if (image == nullptr || width <= 0 || height <= 0)
        return kBadImage;
    if (!px::IsSupportedDepth(bitsPerPixel))
        return kBadBitsPerPixel;
    const int32_t stride = RowStride(width, bitsPerPixel);
    // The sign test comes first because a stride of -1 would make the product negative and pass
    // the size limit.
    if (stride < 0 || int64_t{stride} * height > kMaxImageBytes)
        return kNoMemory;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    bool mapped = false;
    uint8_t* pixels = mem::Allocate(bytes, mapped);
    if (pixels == nullptr)
        return kNoMemory;

    *image = ImageDescriptor{};
    image->width = width;
    image->height = height;
    image->bitsPerPixel = bitsPerPixel;
    image->stride = stride;
    image->pixels = pixels;
    image->mappedPixels = mapped ? 1 : 0;
    if (bitsPerPixel <= 8) {
        // A gray ramp until a loader or routine sets the real palette.
        image->paletteSize = 1 << bitsPerPixel;
        for (int i = 0; i < image->paletteSize; ++i) {
            // Spreads the entries evenly from 0 to 255: with 16 entries, index 5 gives 5 * 255 /
            // 15 = 85. With 256 entries each index maps to itself.
            const auto v = static_cast<uint8_t>(i * 255 / (image->paletteSize - 1));
            image->palette[i] = Rgb{v, v, v};
        }
    }
    return kOk;
}

// Emptying the descriptor leaves a null pixel pointer, so a second call does nothing.
void freeimage(ImageDescriptor* image) {
    if (image == nullptr)
        return;
    ReleasePixels(image);
    *image = ImageDescriptor{};
}

int32_t copyimage(const ImageDescriptor* source, ImageDescriptor* result) {
    if (source == nullptr || result == nullptr || source->pixels == nullptr ||
        result->pixels == nullptr)
        return kBadImage;
    if (source->width != result->width || source->height != result->height ||
        source->bitsPerPixel != result->bitsPerPixel || source->stride != result->stride)
        return kBadImage;
    if (source == result)
        return kOk;
    // Equal strides: the rows lie end to end in both, so the pixels are one block.
    px::CopyBytes(result->pixels, source->pixels,
                  static_cast<size_t>(source->stride) * static_cast<size_t>(source->height));
    result->paletteSize = source->paletteSize;
    std::memcpy(result->palette, source->palette, sizeof(result->palette));
    return kOk;
}

} // namespace imglib

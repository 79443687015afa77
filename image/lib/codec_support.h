#pragma once
// Small helpers shared by the codecs: reading a file to load, the check that a descriptor was
// allocated at the size and depth the info routine reported, and the size limits of decoding.

#include "image/lib/file_io.h"
#include "image/lib/imglib.h"

#include <cstddef>
#include <cstdint>

namespace imglib::codec {

// Scratch memory a decoder may ask of a C library beside the image itself (coefficient
// buffers of progressive JPEGs, TIFF strips and tiles): a forged header cannot make us go
// past this.
constexpr int64_t kMaxDecoderScratch = int64_t{1} << 31;

// Reads the whole file for one of our own loaders. A file too large to hold in memory is
// larger than any image of the type we accept, so it answers the type's invalid-file code.
inline int32_t ReadFileToLoad(const char* fileName, io::FileBytes& file, int32_t invalidCode) {
    const int32_t read = io::ReadFile(fileName, file);
    return read == kNoMemory ? invalidCode : read;
}

// True when `image` holds pixels of exactly this size and depth, with its palette size and
// row stride as allocimage sets them.
inline bool MatchesInfo(const ImageDescriptor* image, int32_t width, int32_t height,
                        int32_t bitsPerPixel) {
    if (image == nullptr || image->pixels == nullptr || image->width != width ||
        image->height != height || image->bitsPerPixel != bitsPerPixel)
        return false;
    const int32_t stride = RowStride(width, bitsPerPixel);
    if (stride <= 0 || image->stride != stride)
        return false;
    return bitsPerPixel == 24 || image->paletteSize == (1 << bitsPerPixel);
}

// Sets palette entry i to gray i * 255 / (size - 1) for every entry of a paletted image.
inline void SetGrayPalette(ImageDescriptor* image) {
    const int32_t size = image->paletteSize;
    for (int32_t i = 0; i < size; ++i) {
        const auto v = static_cast<uint8_t>(size > 1 ? i * 255 / (size - 1) : 0);
        image->palette[i] = Rgb{v, v, v};
    }
}

// Writes a file built in memory: kOk, kCantCreate or kDiskFull; a failed write leaves no file.
inline int32_t WriteWholeFile(const char* fileName, const uint8_t* data, size_t size) {
    io::FileWriter writer;
    int32_t result = writer.Open(fileName);
    if (result == kOk)
        result = writer.Write(data, size);
    if (result == kOk)
        result = writer.Finish();
    return result;
}

} // namespace imglib::codec

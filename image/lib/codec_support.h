#pragma once
// Small helpers shared by the codecs: the info, load and save routines of our own formats
// (BMP, PCX, TGA) around their per-format header parsers and decoders, the check that a
// descriptor was allocated at the size and depth the info routine reported, little-endian
// field writers, row and palette conversions, and the size limits of decoding.

#include "image/lib/file_io.h"
#include "image/lib/imglib.h"
#include "image/lib/pixels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Opens the target and hands its writer to `write(writer)`, which returns kOk or its first
// failure; the file is then finished. kOk, kCantCreate, kDiskFull or the failure of `write`;
// a failed write leaves no file made by name.
template <class Write> int32_t WriteFile(const io::Target& target, Write&& write) {
    io::FileWriter writer;
    int32_t result = writer.Open(target);
    if (result == kOk)
        result = write(writer);
    if (result == kOk)
        result = writer.Finish();
    return result;
}

// Writes a file built in memory: kOk, kCantCreate or kDiskFull; a failed write leaves no file
// made by name.
inline int32_t WriteWholeFile(const io::Target& target, const uint8_t* data, size_t size) {
    return WriteFile(target, [&](io::FileWriter& writer) { return writer.Write(data, size); });
}

// The info routine of our own formats. Reads the file's first `headBytes` and hands them with
// the file's size to `parse(head, headSize, fileSize, layout)`, which checks the header against
// that size and fills `layout.info`. kBadImage for a null record, kCantOpen, or the parser's.
template <class Layout, class Info, class Parse>
int32_t ReadInfo(const char* fileName, size_t headBytes, Info* info, Parse&& parse) {
    if (info == nullptr)
        return kBadImage;
    std::vector<uint8_t> head;
    int64_t fileSize = 0;
    if (const int32_t read = io::ReadFileHead(fileName, headBytes, head, fileSize); read != kOk)
        return read;
    Layout layout;
    if (const int32_t parsed = parse(head.data(), head.size(), fileSize, layout); parsed != kOk)
        return parsed;
    *info = layout.info;
    return kOk;
}

// The load routine of our own formats. Reads the whole file (one too large to hold gives
// `invalidCode`), parses it as the info routine does, checks that `image` was allocated at the
// layout's width, height and depth (kBadImage otherwise), and only then hands the file to
// `decode(file, layout, image)`, whose code it returns.
template <class Layout, class Parse, class Decode>
int32_t LoadImage(const char* fileName, ImageDescriptor* image, int32_t invalidCode, Parse&& parse,
                  Decode&& decode) {
    io::FileBytes file;
    if (const int32_t read = ReadFileToLoad(fileName, file, invalidCode); read != kOk)
        return read;
    Layout layout;
    const int32_t parsed =
        parse(file.data(), file.size(), static_cast<int64_t>(file.size()), layout);
    if (parsed != kOk)
        return parsed;
    if (!MatchesInfo(image, layout.width, layout.height, layout.bits))
        return kBadImage;
    return decode(file, layout, image);
}

// An image our own writers take: allocated, of a supported depth, with a row stride that holds
// its width, and neither side longer than `maxSide` (what the format's header can record).
inline bool IsSavable(const ImageDescriptor* image, int32_t maxSide) {
    if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0)
        return false;
    const int32_t bits = image->bitsPerPixel;
    if (!px::IsSupportedDepth(bits))
        return false;
    const int32_t stride = RowStride(image->width, bits);
    return stride > 0 && image->stride >= stride && image->width <= maxSide &&
           image->height <= maxSide;
}

// Little-endian fields of a header being written.
inline void Put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void Put32(uint8_t* at, uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}
// A little-endian 16-bit field of bytes already known to be there.
inline uint32_t Get16(const uint8_t* at) {
    return at[0] | (uint32_t{at[1]} << 8);
}

// `width` pixels of 3 bytes from RGB to BGR order or back; `in` may be `out`.
inline void SwapRedBlue(const uint8_t* in, uint8_t* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
        const uint8_t first = in[0];
        out[0] = in[2];
        out[1] = in[1];
        out[2] = first;
    }
}

// Clears the unused low bits of the last byte of a row of `width` pixels of `bits` bits, so
// that they read as index 0.
inline void ClearPaddingBits(uint8_t* row, int32_t width, int32_t bits) {
    const int32_t used = static_cast<int32_t>((int64_t{width} * bits) % 8);
    if (used != 0)
        row[(int64_t{width} * bits) / 8] &= static_cast<uint8_t>(0xFF << (8 - used));
}

// The first `entries` palette entries of `image` as blue, green, red, each entry `entryBytes`
// apart in `out` (the bytes past the third are left as they are); entries past the image's
// palette are black.
inline void PutBgrPalette(const ImageDescriptor& image, int32_t entries, int32_t entryBytes,
                          uint8_t* out) {
    for (int32_t i = 0; i < entries; ++i, out += entryBytes) {
        const Rgb color = i < image.paletteSize ? image.palette[i] : Rgb{};
        out[0] = color.blue;
        out[1] = color.green;
        out[2] = color.red;
    }
}

} // namespace imglib::codec

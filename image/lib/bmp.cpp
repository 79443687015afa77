// BMP: info, load and save.
//
// Read: 1, 4, 8 and 24 bits uncompressed, 8-bit RLE8 and 4-bit RLE4, bottom-up and top-down
// (negative height), Windows information headers (40 to 124 bytes) and OS/2 core headers
// (12 bytes, 3-byte palette entries). 16 and 32-bit files are described by bmpinfo (so
// allocimage refuses them) but not decoded. Palettes shorter than 2^bits are padded with black.
// RLE: a run or literal past a row's end is clipped (rows never wrap); anything past the last
// row is dropped; data that ends before every row was reached is a truncated file (kBadBmp),
// and so is a file with more pixels than 255 per two bytes of data (the longest run).
//
// Write: uncompressed, bottom-up, at the image's own depth, with the image's palette.

#include "image/lib/byte_reader.h"
#include "image/lib/codec_support.h"
#include "image/lib/file_io.h"
#include "image/lib/imglib.h"
#include "image/lib/pixels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace imglib {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kLargestHeader = 124;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// The most pixels one two-byte RLE code can give (a run's count is one byte).
constexpr int64_t kMostPixelsPerRun = 255;

struct BmpLayout {
    InfoRecordBmp info{};
    int64_t fileSize = 0;
    uint32_t dataOffset = 0;
    int32_t width = 0;
    int32_t height = 0; // rows, always positive
    bool topDown = false;
    int32_t bits = 0;
    uint32_t compression = kBiRgb;
    size_t paletteOffset = 0;
    int32_t paletteEntries = 0; // entries to read (at most 2^bits)
    int32_t entryBytes = 4;
};

bool KnownHeaderSize(uint32_t size) {
    return size == kCoreHeaderSize || size == kInfoHeaderSize || size == 52 || size == 56 ||
           size == 64 || size == 108 || size == kLargestHeader;
}

bool CompressionFits(uint32_t compression, int32_t bits) {
    switch (compression) {
    case kBiRgb:
        return true;
    case kBiRle8:
        return bits == 8;
    case kBiRle4:
        return bits == 4;
    case kBiBitfields:
    case kBiAlphaBitfields:
        return bits == 16 || bits == 32;
    default:
        return false;
    }
}

// Bytes of one stored row (padded to 4 bytes).
int64_t FileRowBytes(int64_t width, int32_t bits) {
    return ((width * bits + 31) / 32) * 4;
}

// Reads and checks the file and information headers against the file's size. `data` holds at
// least the headers; `fileSize` is the whole file's size.
int32_t ParseHeaders(const uint8_t* data, size_t size, int64_t fileSize, BmpLayout& layout) {
    ByteReader reader(data, size);
    layout.fileSize = fileSize;
    uint8_t magic[2] = {};
    uint32_t declaredSize = 0;
    uint32_t reserved = 0;
    uint32_t headerSize = 0;
    if (!reader.bytes(magic, 2) || magic[0] != 'B' || magic[1] != 'M' ||
        !reader.u32(declaredSize) || !reader.u32(reserved) || !reader.u32(layout.dataOffset) ||
        !reader.u32(headerSize) || !KnownHeaderSize(headerSize) ||
        kFileHeaderSize + int64_t{headerSize} > fileSize)
        return kBadBmp;

    InfoRecordBmp& info = layout.info;
    info.headerSize = headerSize;
    if (headerSize == kCoreHeaderSize) {
        uint16_t width = 0;
        uint16_t height = 0;
        if (!reader.u16(width) || !reader.u16(height) || !reader.u16(info.planes) ||
            !reader.u16(info.bitsPerPixel))
            return kBadBmp;
        info.width = width;
        info.height = height;
        info.compression = kBiRgb;
        layout.entryBytes = 3;
    } else {
        if (!reader.i32(info.width) || !reader.i32(info.height) || !reader.u16(info.planes) ||
            !reader.u16(info.bitsPerPixel) || !reader.u32(info.compression) ||
            !reader.u32(info.imageSize) || !reader.i32(info.xPixelsPerMeter) ||
            !reader.i32(info.yPixelsPerMeter) || !reader.u32(info.colorsUsed) ||
            !reader.u32(info.colorsImportant))
            return kBadBmp;
        layout.entryBytes = 4;
    }

    const int32_t bits = info.bitsPerPixel;
    if (info.width <= 0 || info.height == 0 || info.height == std::numeric_limits<int32_t>::min())
        return kBadBmp;
    if (info.planes != 1)
        return kBadBmp;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return kBadBmp;
    if (!CompressionFits(info.compression, bits))
        return kBadBmp;

    layout.width = info.width;
    layout.height = info.height < 0 ? -info.height : info.height;
    layout.topDown = info.height < 0;
    layout.bits = bits;
    layout.compression = info.compression;

    const int64_t headersEnd = kFileHeaderSize + int64_t{headerSize};
    if (layout.dataOffset < headersEnd || layout.dataOffset >= fileSize)
        return kBadBmp;

    if (bits <= 8) {
        if (info.colorsUsed > 256)
            return kBadBmp;
        const int32_t full = 1 << bits;
        layout.paletteEntries =
            info.colorsUsed == 0 ? full
                                 : std::min<int32_t>(static_cast<int32_t>(info.colorsUsed), full);
        layout.paletteOffset = static_cast<size_t>(headersEnd);
        if (headersEnd + int64_t{layout.paletteEntries} * layout.entryBytes > layout.dataOffset)
            return kBadBmp;
    }

    const int64_t available = fileSize - layout.dataOffset;
    if (layout.compression == kBiRgb || layout.compression == kBiBitfields ||
        layout.compression == kBiAlphaBitfields) {
        // Every stored row must be in the file; the last may lack its padding.
        const int64_t rowBytes = FileRowBytes(layout.width, bits);
        const int64_t lastRow = (int64_t{layout.width} * bits + 7) / 8;
        if (int64_t{layout.height} - 1 > (available - lastRow) / rowBytes || lastRow > available)
            return kBadBmp;
        if (info.imageSize == 0 && layout.compression == kBiRgb) {
            const int64_t total = rowBytes * layout.height;
            if (total <= std::numeric_limits<uint32_t>::max())
                info.imageSize = static_cast<uint32_t>(total);
        }
    } else if (int64_t{layout.width} * layout.height > available / 2 * kMostPixelsPerRun) {
        // RLE: every two bytes give at most one run of 255 pixels, so a file far shorter than
        // its declared size cannot be whole.
        return kBadBmp;
    }
    return kOk;
}

uint8_t* DestRow(ImageDescriptor* image, const BmpLayout& layout, int32_t fileRow) {
    const int32_t y = layout.topDown ? fileRow : layout.height - 1 - fileRow;
    return image->pixels + static_cast<size_t>(y) * static_cast<size_t>(image->stride);
}

void DecodeUncompressed(ByteReader& reader, const BmpLayout& layout, ImageDescriptor* image) {
    const auto rowBytes = static_cast<size_t>(FileRowBytes(layout.width, layout.bits));
    const size_t pixelBytes = (static_cast<size_t>(layout.width) * layout.bits + 7) / 8;
    const uint8_t* source = nullptr;
    for (int32_t fileRow = 0; fileRow < layout.height; ++fileRow) {
        // Checked against the file size by ParseHeaders: every row is there.
        source = reader.take(pixelBytes);
        reader.skip(std::min(rowBytes - pixelBytes, reader.remaining()));
        uint8_t* out = DestRow(image, layout, fileRow);
        if (layout.bits == 24) {
            codec::SwapRedBlue(source, out, layout.width);
            continue;
        }
        std::memcpy(out, source, pixelBytes);
        codec::ClearPaddingBits(out, layout.width, layout.bits);
    }
}

// RLE8 and RLE4 into a freshly allocated (zeroed) image: pixels skipped by deltas and line
// ends keep index 0.
int32_t DecodeRle(ByteReader& reader, const BmpLayout& layout, ImageDescriptor* image) {
    const bool four = layout.compression == kBiRle4;
    const int32_t width = layout.width;
    int64_t x = 0;
    int64_t fileRow = 0;
    uint8_t* row = DestRow(image, layout, 0);
    auto moveToRow = [&](int64_t next) {
        fileRow = next;
        row = fileRow < layout.height ? DestRow(image, layout, static_cast<int32_t>(fileRow))
                                      : nullptr;
    };
    for (;;) {
        uint8_t count = 0;
        uint8_t value = 0;
        if (!reader.u8(count) || !reader.u8(value))
            return fileRow >= layout.height ? kOk : kBadBmp;
        if (count > 0) {
            // A run: `count` pixels of one index (RLE4: two alternating nibbles).
            const int64_t shown = row == nullptr ? 0 : std::clamp<int64_t>(width - x, 0, count);
            for (int64_t i = 0; i < shown; ++i) {
                const uint8_t index =
                    four ? static_cast<uint8_t>((i & 1) ? (value & 0x0F) : (value >> 4)) : value;
                px::SetIndex(row, static_cast<int32_t>(x + i), layout.bits, index);
            }
            x += count;
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            moveToRow(fileRow + 1);
        } else if (value == 1) { // end of bitmap
            return kOk;
        } else if (value == 2) { // delta
            uint8_t dx = 0;
            uint8_t dy = 0;
            if (!reader.u8(dx) || !reader.u8(dy))
                return kBadBmp;
            x += dx;
            if (dy != 0)
                moveToRow(fileRow + dy);
        } else { // `value` literal pixels, padded to a 16-bit boundary
            const size_t bytes = four ? (value + 1u) / 2 : value;
            const uint8_t* literal = reader.take(bytes);
            if (literal == nullptr)
                return kBadBmp;
            if (bytes & 1)
                reader.skip(std::min<size_t>(1, reader.remaining()));
            const int64_t shown = row == nullptr ? 0 : std::clamp<int64_t>(width - x, 0, value);
            for (int64_t i = 0; i < shown; ++i) {
                const uint8_t index = four ? static_cast<uint8_t>((i & 1) ? (literal[i / 2] & 0x0F)
                                                                          : (literal[i / 2] >> 4))
                                           : literal[i];
                px::SetIndex(row, static_cast<int32_t>(x + i), layout.bits, index);
            }
            x += value;
        }
    }
}

void ReadPalette(const io::FileBytes& file, const BmpLayout& layout, ImageDescriptor* image) {
    for (int32_t i = 0; i < image->paletteSize; ++i)
        image->palette[i] = Rgb{};
    const uint8_t* entry = file.data() + layout.paletteOffset;
    for (int32_t i = 0; i < layout.paletteEntries; ++i, entry += layout.entryBytes)
        image->palette[i] = Rgb{entry[2], entry[1], entry[0]};
}

// The palette and pixels of a parsed file into an image allocated at its size and depth.
int32_t Decode(const io::FileBytes& file, const BmpLayout& layout, ImageDescriptor* image) {
    if (layout.bits <= 8)
        ReadPalette(file, layout, image);
    ByteReader reader(file.data(), file.size());
    reader.seek(layout.dataOffset);
    if (layout.compression == kBiRgb) {
        DecodeUncompressed(reader, layout, image);
        return kOk;
    }
    return DecodeRle(reader, layout, image);
}

} // namespace

int32_t bmpinfo(const char* fileName, InfoRecordBmp* info) {
    return codec::ReadInfo<BmpLayout>(fileName, kFileHeaderSize + kLargestHeader, info,
                                      ParseHeaders);
}

int32_t loadbmp(const char* fileName, ImageDescriptor* image) {
    return codec::LoadImage<BmpLayout>(fileName, image, kBadBmp, ParseHeaders, Decode);
}

namespace {

int32_t SaveBmp(const io::Target& target, const ImageDescriptor* image) {
    if (!codec::IsSavable(image, std::numeric_limits<int32_t>::max()))
        return kBadImage;
    const int32_t bits = image->bitsPerPixel;
    const int32_t entries = bits <= 8 ? (1 << bits) : 0;
    const auto rowBytes = static_cast<size_t>(FileRowBytes(image->width, bits));
    const uint32_t dataOffset = kFileHeaderSize + kInfoHeaderSize + 4 * entries;
    const uint64_t fileSize = dataOffset + uint64_t{rowBytes} * image->height;
    if (fileSize > std::numeric_limits<uint32_t>::max())
        return kNoMemory;

    uint8_t header[kFileHeaderSize + kInfoHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    codec::Put32(header + 2, static_cast<uint32_t>(fileSize));
    codec::Put32(header + 10, dataOffset);
    codec::Put32(header + 14, kInfoHeaderSize);
    codec::Put32(header + 18, static_cast<uint32_t>(image->width));
    codec::Put32(header + 22, static_cast<uint32_t>(image->height)); // positive: bottom-up
    codec::Put16(header + 26, 1);
    codec::Put16(header + 28, static_cast<uint32_t>(bits));
    codec::Put32(header + 30, kBiRgb);
    codec::Put32(header + 34, static_cast<uint32_t>(fileSize - dataOffset));
    codec::Put32(header + 46, static_cast<uint32_t>(entries));

    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]());
    if (!row)
        return kNoMemory;

    return codec::WriteFile(target, [&](io::FileWriter& writer) {
        int32_t result = writer.Write(header, sizeof header);
        if (entries > 0) {
            uint8_t palette[256 * 4] = {};
            codec::PutBgrPalette(*image, entries, 4, palette);
            if (result == kOk)
                result = writer.Write(palette, static_cast<size_t>(entries) * 4);
        }
        const size_t pixelBytes = (static_cast<size_t>(image->width) * bits + 7) / 8;
        for (int32_t y = image->height - 1; y >= 0 && result == kOk; --y) {
            const uint8_t* source = px::Row(*image, y);
            if (bits == 24)
                codec::SwapRedBlue(source, row.get(), image->width);
            else
                std::memcpy(row.get(), source, pixelBytes);
            result = writer.Write(row.get(), rowBytes);
        }
        return result;
    });
}

} // namespace

int32_t savebmp(const char* fileName, const ImageDescriptor* image, int32_t /*reserved*/) {
    return SaveBmp(io::Target::Named(fileName), image);
}

int32_t savebmpfd(int descriptor, const ImageDescriptor* image, int32_t /*reserved*/) {
    return SaveBmp(io::Target::Descriptor(descriptor), image);
}

} // namespace imglib

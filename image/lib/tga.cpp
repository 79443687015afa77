// TGA: info, load and save.
//
// Read, raw or RLE (packets may run on from one row into the next): colour-mapped (types 1
// and 9, 8-bit indices, map entries of 15, 16, 24 or 32 bits) and grayscale (types 3 and 11,
// 8 bits, loaded as 8 bits with a gray palette), true colour (types 2 and 10: 15 and 16 bits
// expanded to 24, 24, and 32 with alpha dropped). Either vertical origin (bottom-left unless
// bit 5 of the descriptor is set), right-to-left rows (bit 4). The image ID is skipped; a colour
// map beside true-colour pixels is skipped. Map entries past index 255 are dropped and indices
// outside the map show black.
//
// Write, uncompressed, bottom-left: 24-bit images as true colour (type 2); 1, 4 and 8-bit
// images as colour-mapped (type 1) with 8-bit indices (TGA has no 1 or 4-bit pixels) and a map
// of the image's 2^bits palette entries in 24 bits.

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
#include <vector>

namespace imglib {

namespace {

constexpr size_t kHeaderSize = 18;

struct TgaLayout {
    InfoRecordTga info{};
    int32_t type = 0;
    bool rle = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;      // bits per stored pixel
    int32_t pixelBytes = 0; // bytes per stored pixel
    int32_t bits = 0;       // depth of the loaded image: 8 or 24
    bool topDown = false;
    bool rightToLeft = false;
    int32_t mapFirst = 0;
    int32_t mapLength = 0;
    int32_t mapEntryBits = 0;
    size_t mapOffset = 0;
    size_t dataOffset = 0;
};

bool ValidEntryBits(int32_t bits) {
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Reads and checks the header against the file's size. `data` holds at least the header.
int32_t ParseHeader(const uint8_t* data, size_t size, int64_t fileSize, TgaLayout& layout) {
    ByteReader reader(data, size);
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t type = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t origin[2] = {};
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;
    uint8_t descriptor = 0;
    if (!reader.u8(idLength) || !reader.u8(mapType) || !reader.u8(type) || !reader.u16(mapFirst) ||
        !reader.u16(mapLength) || !reader.u8(mapEntryBits) || !reader.u16(origin[0]) ||
        !reader.u16(origin[1]) || !reader.u16(width) || !reader.u16(height) || !reader.u8(depth) ||
        !reader.u8(descriptor))
        return kBadTga;

    const int32_t baseType = type & ~8;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return kBadTga;
    if (mapType > 1 || width == 0 || height == 0)
        return kBadTga;
    if (baseType == 1) {
        if (mapType != 1 || depth != 8 || mapLength == 0 || !ValidEntryBits(mapEntryBits))
            return kBadTga;
    } else if (baseType == 2) {
        if (!ValidEntryBits(depth) || (mapType == 1 && !ValidEntryBits(mapEntryBits)))
            return kBadTga;
    } else if (depth != 8 || (mapType == 1 && !ValidEntryBits(mapEntryBits))) {
        return kBadTga;
    }

    layout.type = type;
    layout.rle = (type & 8) != 0;
    layout.width = width;
    layout.height = height;
    layout.depth = depth;
    layout.pixelBytes = (depth + 7) / 8;
    layout.bits = baseType == 2 ? 24 : 8;
    layout.topDown = (descriptor & 0x20) != 0;
    layout.rightToLeft = (descriptor & 0x10) != 0;
    layout.mapFirst = mapFirst;
    layout.mapLength = mapType == 1 ? mapLength : 0;
    layout.mapEntryBits = mapType == 1 ? mapEntryBits : 0;
    layout.mapOffset = kHeaderSize + idLength;
    const int64_t mapBytes = int64_t{layout.mapLength} * ((layout.mapEntryBits + 7) / 8);
    const int64_t dataOffset = static_cast<int64_t>(layout.mapOffset) + mapBytes;
    if (dataOffset > fileSize)
        return kBadTga;
    layout.dataOffset = static_cast<size_t>(dataOffset);

    // The pixels must be in the file (raw), or could be (RLE: a packet of 1 + pixelBytes bytes
    // gives at most 128 pixels).
    const int64_t pixels = int64_t{width} * height;
    const int64_t dataBytes = fileSize - dataOffset;
    if (layout.rle ? pixels > dataBytes / (1 + layout.pixelBytes) * 128
                   : pixels * layout.pixelBytes > dataBytes)
        return kBadTga;

    InfoRecordTga& info = layout.info;
    info.imageType = type;
    info.width = width;
    info.height = height;
    info.colorMapType = mapType;
    info.colorMapLength = layout.mapLength;
    info.colorMapEntryBits = layout.mapEntryBits;
    info.topDown = layout.topDown ? 1 : 0;
    info.pixelDepth = depth;
    info.bitsPerPixel = layout.bits;
    return kOk;
}

// 5-bit channel to 8 bits by bit replication (0 stays 0, 31 becomes 255).
constexpr uint8_t Scale5(uint32_t v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

// One stored pixel or map entry (15, 16, 24 or 32 bits, little-endian BGR(A)) as RGB.
inline void ToRgb(const uint8_t* in, int32_t bytes, uint8_t* out) {
    if (bytes == 2) {
        const uint32_t v = codec::Get16(in);
        out[0] = Scale5((v >> 10) & 31);
        out[1] = Scale5((v >> 5) & 31);
        out[2] = Scale5(v & 31);
    } else {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void SetPalette(const io::FileBytes& file, const TgaLayout& layout, ImageDescriptor* image) {
    if ((layout.type & ~8) == 3) {
        codec::SetGrayPalette(image);
        return;
    }
    for (auto& entry : image->palette)
        entry = Rgb{};
    const int32_t entryBytes = (layout.mapEntryBits + 7) / 8;
    const uint8_t* map = file.data() + layout.mapOffset;
    for (int32_t k = 0; k < layout.mapLength && layout.mapFirst + k < 256; ++k) {
        uint8_t rgb[3];
        ToRgb(map + static_cast<size_t>(k) * entryBytes, entryBytes, rgb);
        image->palette[layout.mapFirst + k] = Rgb{rgb[0], rgb[1], rgb[2]};
    }
}

// Hands out the stored pixels one row at a time, raw or from RLE packets.
class PixelSource {
public:
    PixelSource(ByteReader& reader, const TgaLayout& layout)
        : reader_(reader), rle_(layout.rle), pixelBytes_(layout.pixelBytes) {}

    bool Fill(uint8_t* row, int32_t pixels) {
        const size_t bytes = static_cast<size_t>(pixels) * pixelBytes_;
        if (!rle_)
            return reader_.bytes(row, bytes);
        int32_t at = 0;
        while (at < pixels) {
            if (left_ == 0) {
                uint8_t packet = 0;
                if (!reader_.u8(packet))
                    return false;
                left_ = (packet & 0x7F) + 1;
                repeat_ = (packet & 0x80) != 0;
                if (repeat_ && !reader_.bytes(value_, pixelBytes_))
                    return false;
            }
            const int32_t count = std::min(left_, pixels - at);
            uint8_t* out = row + static_cast<size_t>(at) * pixelBytes_;
            if (repeat_) {
                for (int32_t i = 0; i < count; ++i, out += pixelBytes_)
                    std::memcpy(out, value_, pixelBytes_);
            } else if (!reader_.bytes(out, static_cast<size_t>(count) * pixelBytes_)) {
                return false;
            }
            at += count;
            left_ -= count;
        }
        return true;
    }

private:
    ByteReader& reader_;
    bool rle_;
    int32_t pixelBytes_;
    int32_t left_ = 0;
    bool repeat_ = false;
    uint8_t value_[4] = {};
};

// The palette and pixels of a parsed file into an image allocated at its size and depth.
int32_t Decode(const io::FileBytes& file, const TgaLayout& layout, ImageDescriptor* image) {
    if (layout.bits == 8)
        SetPalette(file, layout, image);

    ByteReader reader(file.data(), file.size());
    reader.seek(layout.dataOffset);
    PixelSource source(reader, layout);
    const int32_t width = layout.width;
    const int32_t pixelBytes = layout.pixelBytes;
    // 8-bit and 24-bit rows are filled in place; 15, 16 and 32-bit rows go through a buffer.
    std::vector<uint8_t> buffer;
    if (layout.bits == 24 && pixelBytes != 3)
        buffer.resize(static_cast<size_t>(width) * pixelBytes);
    for (int32_t r = 0; r < layout.height; ++r) {
        const int32_t y = layout.topDown ? r : layout.height - 1 - r;
        uint8_t* row = px::Row(*image, y);
        uint8_t* stored = buffer.empty() ? row : buffer.data();
        if (!source.Fill(stored, width))
            return kBadTga;
        if (layout.bits == 24) {
            if (pixelBytes == 3) {
                codec::SwapRedBlue(row, row, width);
            } else {
                for (int32_t x = 0; x < width; ++x)
                    ToRgb(stored + static_cast<size_t>(x) * pixelBytes, pixelBytes, row + x * 3);
            }
        }
        if (layout.rightToLeft) {
            const int32_t step = layout.bits / 8;
            for (int32_t a = 0, b = width - 1; a < b; ++a, --b)
                std::swap_ranges(row + a * step, row + (a + 1) * step, row + b * step);
        }
    }
    return kOk;
}

} // namespace

int32_t tgainfo(const char* fileName, InfoRecordTga* info) {
    return codec::ReadInfo<TgaLayout>(fileName, kHeaderSize, info, ParseHeader);
}

int32_t loadtga(const char* fileName, ImageDescriptor* image) {
    return codec::LoadImage<TgaLayout>(fileName, image, kBadTga, ParseHeader, Decode);
}

namespace {

int32_t SaveTga(const io::Target& target, const ImageDescriptor* image) {
    if (!codec::IsSavable(image, std::numeric_limits<int32_t>::max()))
        return kBadImage;
    if (image->width > 0xFFFF || image->height > 0xFFFF)
        return kTooLarge; // a TGA holds 16-bit sizes
    const int32_t bits = image->bitsPerPixel;
    const int32_t width = image->width;
    const bool mapped = bits <= 8;
    const int32_t entries = mapped ? (1 << bits) : 0;

    uint8_t header[kHeaderSize] = {};
    header[1] = mapped ? 1 : 0;
    header[2] = mapped ? 1 : 2;
    codec::Put16(header + 5, static_cast<uint32_t>(entries));
    header[7] = mapped ? 24 : 0;
    codec::Put16(header + 12, static_cast<uint32_t>(width));
    codec::Put16(header + 14, static_cast<uint32_t>(image->height));
    header[16] = mapped ? 8 : 24;
    header[17] = 0; // bottom-left origin, no alpha bits

    const size_t rowBytes = static_cast<size_t>(width) * (mapped ? 1 : 3);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    if (!row)
        return kNoMemory;

    return codec::WriteFile(target, [&](io::FileWriter& writer) {
        int32_t result = writer.Write(header, sizeof header);
        if (mapped && result == kOk) {
            uint8_t map[256 * 3];
            codec::PutBgrPalette(*image, entries, 3, map);
            result = writer.Write(map, static_cast<size_t>(entries) * 3);
        }
        for (int32_t y = image->height - 1; y >= 0 && result == kOk; --y) {
            const uint8_t* source = px::Row(*image, y);
            uint8_t* out = row.get();
            if (bits == 24) {
                codec::SwapRedBlue(source, out, width);
            } else {
                // One 8-bit index a pixel: TGA has no 1 or 4-bit pixels.
                for (int32_t x = 0; x < width; ++x)
                    out[x] = px::GetIndex(source, x, bits);
            }
            result = writer.Write(row.get(), rowBytes);
        }
        return result;
    });
}

} // namespace

int32_t savetga(const char* fileName, const ImageDescriptor* image, int32_t /*reserved*/) {
    return SaveTga(io::Target::Named(fileName), image);
}

int32_t savetgafd(int descriptor, const ImageDescriptor* image, int32_t /*reserved*/) {
    return SaveTga(io::Target::Descriptor(descriptor), image);
}

} // namespace imglib

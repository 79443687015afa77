// PCX: info, load and save.
//
// Read: 1 bit in one plane (black and white), 1 bit in 2 to 4 planes and 4 bits packed in one
// plane (16-colour header palette, or the standard 16 colours for version 3, which has none;
// loaded as 4 bits), 8 bits in one plane (the 256-colour palette after a 0x0C marker at the
// file's end, which must be there), 8 bits in 3 planes (RGB) or 4 planes (RGB and alpha, alpha
// dropped), loaded as 24 bits. RLE or uncompressed; runs may cross plane and line ends. An
// invalid file gives kBadImage: the codes of the library have no PCX code of their own, and the
// image engine reports it as an invalid PCX file.
//
// Write: version 5, RLE, the image's depth: 1 bit in 1 plane (black and white; a 1-bit image
// of other colours as 4 bits), 4 bits in 4 planes of 1 bit, 8 bits in 1 plane with the palette
// at the end, 24 bits in 3 planes; each plane line is encoded on its own, lines padded to an
// even number of bytes.

#include "image/lib/byte_reader.h"
#include "image/lib/codec_support.h"
#include "image/lib/file_io.h"
#include "image/lib/imglib.h"
#include "image/lib/pixels.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace imglib {

namespace {

constexpr int32_t kBadPcx = kBadImage;
constexpr size_t kHeaderSize = 128;
constexpr size_t kVgaPaletteSize = 769; // 0x0C and 256 RGB triples
constexpr uint8_t kVgaPaletteMarker = 0x0C;
// Version 3 files carry no palette: their 16 colours are the standard ones of the display.
constexpr int32_t kVersionWithoutPalette = 3;
constexpr Rgb kStandard16[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

struct PcxLayout {
    InfoRecordPcx info{};
    int32_t width = 0;
    int32_t height = 0;
    int32_t planes = 0;
    int32_t bitsPerPlane = 0;
    int32_t bytesPerLine = 0;
    int32_t bits = 0; // depth of the loaded image
    bool rle = true;
    bool vgaPalette = false;
    size_t dataEnd = 0; // pixel data lie in [kHeaderSize, dataEnd)
    uint8_t headerPalette[48] = {};
};

// The depth a plane layout loads as, or 0 when it is not one we read.
int32_t LoadedDepth(int32_t bitsPerPlane, int32_t planes) {
    if (bitsPerPlane == 1 && planes == 1)
        return 1;
    if (bitsPerPlane == 1 && planes >= 2 && planes <= 4)
        return 4;
    if (bitsPerPlane == 4 && planes == 1)
        return 4;
    if (bitsPerPlane == 8 && planes == 1)
        return 8;
    if (bitsPerPlane == 8 && (planes == 3 || planes == 4))
        return 24;
    return 0;
}

// Checks the header against the file's size. `data` holds at least the header; for 8-bit
// files `tail` is the file's last 769 bytes (or fewer when the file is shorter).
int32_t ParseHeader(const uint8_t* data, size_t size, int64_t fileSize, const uint8_t* tail,
                    size_t tailSize, PcxLayout& layout) {
    ByteReader head(data, size);
    uint8_t manufacturer = 0;
    uint8_t version = 0;
    uint8_t encoding = 0;
    uint8_t bitsPerPlane = 0;
    uint16_t xMin = 0;
    uint16_t yMin = 0;
    uint16_t xMax = 0;
    uint16_t yMax = 0;
    uint16_t dpi[2] = {};
    uint8_t reserved = 0;
    uint8_t planes = 0;
    uint16_t bytesPerLine = 0;
    if (fileSize < static_cast<int64_t>(kHeaderSize) || !head.u8(manufacturer) ||
        !head.u8(version) || !head.u8(encoding) || !head.u8(bitsPerPlane) || !head.u16(xMin) ||
        !head.u16(yMin) || !head.u16(xMax) || !head.u16(yMax) || !head.u16(dpi[0]) ||
        !head.u16(dpi[1]) || !head.bytes(layout.headerPalette, 48) || !head.u8(reserved) ||
        !head.u8(planes) || !head.u16(bytesPerLine))
        return kBadPcx;
    if (manufacturer != 0x0A || version > 5 || version == 1 || encoding > 1)
        return kBadPcx;
    if (xMax < xMin || yMax < yMin)
        return kBadPcx;
    layout.width = xMax - xMin + 1;
    layout.height = yMax - yMin + 1;
    layout.planes = planes;
    layout.bitsPerPlane = bitsPerPlane;
    layout.bytesPerLine = bytesPerLine;
    layout.rle = encoding == 1;
    layout.bits = LoadedDepth(bitsPerPlane, planes);
    if (layout.bits == 0)
        return kBadPcx;
    if (bytesPerLine == 0 || bytesPerLine < (int64_t{layout.width} * bitsPerPlane + 7) / 8)
        return kBadPcx;

    layout.dataEnd = static_cast<size_t>(fileSize);
    if (layout.bits == 8) {
        // The palette must be there: without it the file was cut or is not one we read.
        if (fileSize < static_cast<int64_t>(kHeaderSize + kVgaPaletteSize) ||
            tailSize < kVgaPaletteSize || tail[tailSize - kVgaPaletteSize] != kVgaPaletteMarker)
            return kBadPcx;
        layout.vgaPalette = true;
        layout.dataEnd -= kVgaPaletteSize;
    }

    // Every line must be in the file (uncompressed), or could be (RLE: one byte pair gives at
    // most 63 bytes), so a forged size is refused before anything is allocated.
    const int64_t dataBytes = static_cast<int64_t>(layout.dataEnd - kHeaderSize);
    const int64_t lineBytes = int64_t{bytesPerLine} * planes;
    const int64_t perByte = layout.rle ? 63 : 1;
    if (dataBytes <= 0 || layout.height > dataBytes * perByte / lineBytes)
        return kBadPcx;

    InfoRecordPcx& info = layout.info;
    info.version = version;
    info.width = layout.width;
    info.height = layout.height;
    info.planes = planes;
    info.bitsPerPlane = bitsPerPlane;
    info.bytesPerLine = bytesPerLine;
    info.compressed = encoding;
    info.bitsPerPixel = layout.bits;
    return kOk;
}

// Fills `line` from the data, carrying a run that goes on past the line's end to the next.
class RleSource {
public:
    RleSource(ByteReader& reader, bool rle) : reader_(reader), rle_(rle) {}

    bool Fill(uint8_t* line, size_t size) {
        if (!rle_)
            return reader_.bytes(line, size);
        // The data's bytes are walked in place; the reader moves past what was used.
        const size_t begin = reader_.position();
        const uint8_t* data = reader_.take(0) - begin;
        const size_t end = begin + reader_.remaining();
        size_t from = begin;
        size_t at = 0;
        bool whole = true;
        while (at < size) {
            if (run_ > 0) {
                const size_t count = std::min<size_t>(run_, size - at);
                std::memset(line + at, value_, count);
                at += count;
                run_ -= count;
                continue;
            }
            // Literal bytes (the common case of photographs) in a tight loop.
            while (at < size && from < end && (data[from] & 0xC0) != 0xC0)
                line[at++] = data[from++];
            if (at == size)
                break;
            if (from + 2 > end) {
                // The data ends inside the line, or with a run's count and no value.
                whole = false;
                from = end;
                break;
            }
            run_ = data[from] & 0x3F;
            value_ = data[from + 1];
            from += 2;
        }
        reader_.skip(from - begin);
        return whole;
    }

private:
    ByteReader& reader_;
    bool rle_;
    size_t run_ = 0;
    uint8_t value_ = 0;
};

// One decoded line (all planes) into one row of the image.
void LineToRow(const PcxLayout& layout, const uint8_t* line, uint8_t* row) {
    const int32_t width = layout.width;
    const size_t bpl = static_cast<size_t>(layout.bytesPerLine);
    if (layout.planes == 1) {
        // 1, 4 and 8 bits in one plane are stored as we keep them.
        std::memcpy(row, line, (static_cast<size_t>(width) * layout.bitsPerPlane + 7) / 8);
        codec::ClearPaddingBits(row, width, layout.bits);
        return;
    }
    if (layout.bits == 24) {
        const uint8_t* red = line;
        const uint8_t* green = line + bpl;
        const uint8_t* blue = line + 2 * bpl;
        for (int32_t x = 0; x < width; ++x, row += 3) {
            row[0] = red[x];
            row[1] = green[x];
            row[2] = blue[x];
        }
        return;
    }
    // 1 bit in 2 to 4 planes: plane p gives bit p of the index.
    std::memset(row, 0, (static_cast<size_t>(width) + 1) / 2);
    for (int32_t x = 0; x < width; ++x) {
        const int shift = 7 - (x & 7);
        uint8_t index = 0;
        for (int32_t p = 0; p < layout.planes; ++p)
            index |= static_cast<uint8_t>(((line[p * bpl + (x >> 3)] >> shift) & 1) << p);
        row[x >> 1] |= (x & 1) ? index : static_cast<uint8_t>(index << 4);
    }
}

void SetPalette(const PcxLayout& layout, const uint8_t* vgaPalette, ImageDescriptor* image) {
    if (layout.bits == 1) {
        image->palette[0] = Rgb{0, 0, 0};
        image->palette[1] = Rgb{255, 255, 255};
    } else if (layout.bits == 4 && layout.info.version == kVersionWithoutPalette) {
        std::copy(std::begin(kStandard16), std::end(kStandard16), image->palette);
    } else if (layout.bits == 4) {
        for (int i = 0; i < 16; ++i)
            image->palette[i] = Rgb{layout.headerPalette[i * 3], layout.headerPalette[i * 3 + 1],
                                    layout.headerPalette[i * 3 + 2]};
    } else if (layout.bits == 8) {
        for (int i = 0; i < 256; ++i)
            image->palette[i] =
                Rgb{vgaPalette[i * 3], vgaPalette[i * 3 + 1], vgaPalette[i * 3 + 2]};
    }
}

// Appends the RLE form of one plane line.
void EncodeLine(const uint8_t* line, size_t size, std::vector<uint8_t>& out) {
    size_t at = 0;
    while (at < size) {
        const uint8_t value = line[at];
        size_t run = 1;
        while (at + run < size && run < 63 && line[at + run] == value)
            ++run;
        if (run > 1 || (value & 0xC0) == 0xC0)
            out.push_back(static_cast<uint8_t>(0xC0 | run));
        out.push_back(value);
        at += run;
    }
}

// Palette entry 0 black and entry 1 white: what a one-plane 1-bit file shows.
bool IsBlackAndWhite(const ImageDescriptor& image) {
    const Rgb& zero = image.palette[0];
    const Rgb& one = image.palette[1];
    return zero.red == 0 && zero.green == 0 && zero.blue == 0 && one.red == 255 &&
           one.green == 255 && one.blue == 255;
}

// The palette and pixels of a parsed file into an image allocated at its size and depth.
int32_t Decode(const io::FileBytes& file, const PcxLayout& layout, ImageDescriptor* image) {
    SetPalette(layout, layout.vgaPalette ? file.data() + layout.dataEnd + 1 : nullptr, image);

    ByteReader data(file.data() + kHeaderSize, layout.dataEnd - kHeaderSize);
    RleSource source(data, layout.rle);
    std::vector<uint8_t> line(static_cast<size_t>(layout.bytesPerLine) * layout.planes);
    for (int32_t y = 0; y < layout.height; ++y) {
        if (!source.Fill(line.data(), line.size()))
            return kBadPcx;
        LineToRow(layout, line.data(), px::Row(*image, y));
    }
    return kOk;
}

} // namespace

int32_t pcxinfo(const char* fileName, InfoRecordPcx* info) {
    return codec::ReadInfo<PcxLayout>(
        fileName, kHeaderSize, info,
        [fileName](const uint8_t* head, size_t size, int64_t fileSize, PcxLayout& layout) {
            // The 8-bit palette sits at the end: read the last 769 bytes too when there are any.
            std::vector<uint8_t> tail;
            if (size >= 4 && head[3] == 8 && fileSize >= int64_t{kHeaderSize + kVgaPaletteSize}) {
                const int32_t read = io::ReadFileTail(fileName, kVgaPaletteSize, tail);
                if (read != kOk)
                    return read;
            }
            return ParseHeader(head, size, fileSize, tail.data(), tail.size(), layout);
        });
}

int32_t loadpcx(const char* fileName, ImageDescriptor* image) {
    // The whole file is at hand: its end is the tail that holds an 8-bit palette.
    return codec::LoadImage<PcxLayout>(
        fileName, image, kBadPcx,
        [](const uint8_t* data, size_t size, int64_t fileSize, PcxLayout& layout) {
            return ParseHeader(data, size, fileSize, data, size, layout);
        },
        Decode);
}

namespace {

int32_t SavePcx(const io::Target& target, const ImageDescriptor* image) {
    // The header keeps the last coordinates and the line length in 16 bits.
    if (!codec::IsSavable(image, 65536))
        return kBadImage;
    // Readers take the colours of a one-plane 1-bit file as black and white, so a 1-bit image
    // of other colours is written as 4 planes, its colours in the header palette.
    const int32_t bits =
        image->bitsPerPixel == 1 && !IsBlackAndWhite(*image) ? 4 : image->bitsPerPixel;
    const int32_t width = image->width;
    const int32_t bitsPerPlane = bits == 1 || bits == 4 ? 1 : 8;
    const int32_t planes = bits == 4 ? 4 : bits == 24 ? 3 : 1;
    int64_t bytesPerLine = (int64_t{width} * bitsPerPlane + 7) / 8;
    bytesPerLine += bytesPerLine & 1;
    if (bytesPerLine > 0xFFFF)
        return kBadImage;
    const auto bpl = static_cast<size_t>(bytesPerLine);

    uint8_t header[kHeaderSize] = {};
    header[0] = 0x0A;
    header[1] = 5;
    header[2] = 1;
    header[3] = static_cast<uint8_t>(bitsPerPlane);
    codec::Put16(header + 8, static_cast<uint32_t>(width - 1));
    codec::Put16(header + 10, static_cast<uint32_t>(image->height - 1));
    codec::Put16(header + 12, 72);
    codec::Put16(header + 14, 72);
    if (bits <= 8) {
        for (int i = 0; i < 16 && i < image->paletteSize; ++i) {
            header[16 + i * 3] = image->palette[i].red;
            header[17 + i * 3] = image->palette[i].green;
            header[18 + i * 3] = image->palette[i].blue;
        }
    }
    header[65] = static_cast<uint8_t>(planes);
    codec::Put16(header + 66, static_cast<uint32_t>(bpl));
    codec::Put16(header + 68, 1); // colour palette

    std::vector<uint8_t> line;
    std::vector<uint8_t> encoded;
    try {
        line.resize(bpl * planes);
        encoded.reserve(2 * bpl * planes);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }

    return codec::WriteFile(target, [&](io::FileWriter& writer) {
        int32_t result = writer.Write(header, sizeof header);
        for (int32_t y = 0; y < image->height && result == kOk; ++y) {
            const uint8_t* row = px::Row(*image, y);
            std::fill(line.begin(), line.end(), 0);
            if (bits == 24) {
                for (int32_t x = 0; x < width; ++x) {
                    line[x] = row[x * 3];
                    line[bpl + x] = row[x * 3 + 1];
                    line[2 * bpl + x] = row[x * 3 + 2];
                }
            } else if (bits == 4) {
                for (int32_t x = 0; x < width; ++x) {
                    const int index = px::GetIndex(row, x, image->bitsPerPixel);
                    for (int p = 0; p < 4; ++p) {
                        if ((index >> p) & 1)
                            line[p * bpl + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    }
                }
            } else {
                const size_t used = (static_cast<size_t>(width) * bits + 7) / 8;
                std::memcpy(line.data(), row, used);
                codec::ClearPaddingBits(line.data(), width, bits);
            }
            encoded.clear();
            for (int32_t p = 0; p < planes; ++p)
                EncodeLine(line.data() + p * bpl, bpl, encoded);
            result = writer.Write(encoded.data(), encoded.size());
        }
        if (result == kOk && bits == 8) {
            uint8_t palette[kVgaPaletteSize] = {kVgaPaletteMarker};
            for (int i = 0; i < 256; ++i) {
                palette[1 + i * 3] = image->palette[i].red;
                palette[2 + i * 3] = image->palette[i].green;
                palette[3 + i * 3] = image->palette[i].blue;
            }
            result = writer.Write(palette, sizeof palette);
        }
        return result;
    });
}

} // namespace

int32_t savepcx(const char* fileName, const ImageDescriptor* image) {
    return SavePcx(io::Target::Named(fileName), image);
}

int32_t savepcxfd(int descriptor, const ImageDescriptor* image) {
    return SavePcx(io::Target::Descriptor(descriptor), image);
}

} // namespace imglib

// PNG reading and writing over libpng.
//
// Read: every colour type and depth, interlaced or not. 16 bits a channel become 8 (the high
// byte); gray (1 to 16 bits) loads as 8 bits with a gray ramp; a palette keeps its depth where
// it is 1, 4 or 8 bits, and a 2-bit palette loads as 8 bits; RGB loads as 24 bits.
// Transparency is laid over white: alpha channels and tRNS colours in the pixels, a palette's
// tRNS in its entries (the indices stay).
// A file is invalid (kBadPng) on a fatal libpng error, a CRC error, a warning while the image
// data is read (libpng carries on past a cut or garbled stream), a chunk that runs past the end
// of the file or no IEND, and when its IDAT data is too short to hold the rows its header
// declares (deflate expands at most 1032:1): such a file is refused by the info routine
// before anything is allocated.
//
// Write: 24 bits as 8-bit RGB, 1, 4 and 8 bits as a palette PNG of that depth with the image's
// palette.

#include "image/lib/codec_support.h"
#include "image/lib/file_io.h"
#include "image/lib/imglib.h"
#include "image/lib/pixels.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace imglib {

namespace {

// Deflate's largest expansion: a stored run of 258 bytes costs at least 2 bits.
constexpr int64_t kMostInflatedPerByte = 1032;

// Errors longjmp back to the setjmp of the routine that drove libpng; that routine creates
// every object with a destructor before calling setjmp. Warnings are counted, not printed.
struct ErrorState {
    std::jmp_buf jump;
    int warnings = 0;
};

[[noreturn]] void OnError(png_structp png, png_const_charp) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::longjmp(state->jump, 1);
}

void OnWarning(png_structp png, png_const_charp) {
    ++static_cast<ErrorState*>(png_get_error_ptr(png))->warnings;
}

// Reads from an open file; a short read is a cut file.
void ReadFromFile(png_structp png, png_bytep data, size_t size) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, size, file) != size)
        png_error(png, "cut short");
}

class Reader {
public:
    Reader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, &OnError, &OnWarning);
        if (png != nullptr)
            info = png_create_info_struct(png);
    }
    ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    ErrorState errors;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Closes a file opened to read.
struct FileCloser {
    std::FILE* file = nullptr;
    ~FileCloser() {
        if (file != nullptr)
            std::fclose(file);
    }
};

uint32_t Get32Big(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// Walks the chunks of the file after the signature: every chunk must lie inside the file and
// IEND must come. Sums the lengths of the IDAT chunks. Reads only the chunk headers.
bool WalkChunks(int descriptor, int64_t fileSize, int64_t& idatBytes) {
    idatBytes = 0;
    int64_t at = 8;
    while (at + 12 <= fileSize) {
        uint8_t head[8];
        if (::pread(descriptor, head, 8, at) != 8)
            return false;
        const uint32_t length = Get32Big(head);
        if (length > 0x7FFFFFFFu || at + 12 + int64_t{length} > fileSize)
            return false;
        if (std::memcmp(head + 4, "IDAT", 4) == 0)
            idatBytes += length;
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return true;
        at += 12 + int64_t{length};
    }
    return false;
}

// What the header says and how the pixels come out.
struct Layout {
    InfoRecordPicture record{};
    int colorType = 0;
    int depth = 0;
    bool interlaced = false;
    bool trns = false;
};

// The depth a load gives for a colour type and bit depth.
int32_t OutputBits(int colorType, int depth) {
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        return depth == 2 ? 8 : depth;
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        return 8;
    return 24;
}

// Reads the header up to the image data and fills `layout`. Runs under the caller's setjmp.
int32_t ReadHeader(Reader& r, std::FILE* file, Layout& layout) {
    png_set_read_fn(r.png, file, &ReadFromFile);
    // A CRC error in any chunk is damage, not something to skip.
    png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(r.png, r.info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &layout.depth, &layout.colorType, &interlace,
                 nullptr, nullptr);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return kBadPng;
    layout.interlaced = interlace != PNG_INTERLACE_NONE;
    layout.trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE &&
        png_get_valid(r.png, r.info, PNG_INFO_PLTE) == 0)
        return kBadPng;
    InfoRecordPicture& record = layout.record;
    record.width = static_cast<int32_t>(width);
    record.height = static_cast<int32_t>(height);
    record.bitsPerPixel = OutputBits(layout.colorType, layout.depth);
    record.channelBits = layout.depth;
    record.hasAlpha = (layout.colorType & PNG_COLOR_MASK_ALPHA) != 0 || layout.trns ? 1 : 0;
    record.frameCount = 1;
    return kOk;
}

// The least number of bytes the inflated rows take (filter bytes left out, which interlacing
// multiplies).
int64_t LeastRawBytes(const Layout& layout) {
    const int channels = layout.colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                         : 1;
    const int64_t rowBits = int64_t{layout.record.width} * channels * layout.depth;
    return (rowBits + 7) / 8 * layout.record.height;
}

// Opens the file, checks its chunks, the bound on its data and the size of the picture, and
// reads its header under its own setjmp.
int32_t Open(const char* fileName, FileCloser& file, Reader& r, Layout& layout) {
    if (fileName == nullptr || *fileName == '\0')
        return kCantOpen;
    file.file = std::fopen(fileName, "rb");
    if (file.file == nullptr)
        return kCantOpen;
    struct stat status {};
    if (::fstat(fileno(file.file), &status) != 0 || !S_ISREG(status.st_mode))
        return kCantOpen; // a folder, a pipe
    const auto fileSize = static_cast<int64_t>(status.st_size);
    uint8_t signature[8];
    if (std::fread(signature, 1, 8, file.file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return kBadPng;
    int64_t idatBytes = 0;
    if (!WalkChunks(fileno(file.file), fileSize, idatBytes))
        return kBadPng;
    if (r.png == nullptr || r.info == nullptr)
        return kNoMemory;
    if (setjmp(r.errors.jump) != 0)
        return kBadPng;
    png_set_sig_bytes(r.png, 8);
    const int32_t read = ReadHeader(r, file.file, layout);
    if (read != kOk)
        return read;
    if (LeastRawBytes(layout) > idatBytes * kMostInflatedPerByte)
        return kBadPng;
    const int32_t stride = RowStride(layout.record.width, layout.record.bitsPerPixel);
    if (stride <= 0 || int64_t{stride} * layout.record.height > (int64_t{1} << 31))
        return kNoMemory;
    return kOk;
}

// v over white with opacity a.
inline uint8_t OverWhite(uint8_t v, uint8_t a) {
    return static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
}

// A decoded row of `channels` (2: gray and alpha, 4: RGBA) laid over white into `out`
// (1 or 3 bytes a pixel).
void FlattenRow(const uint8_t* in, uint8_t* out, int32_t width, int channels) {
    const int colours = channels - 1;
    for (int32_t x = 0; x < width; ++x, in += channels, out += colours) {
        const uint8_t a = in[colours];
        for (int c = 0; c < colours; ++c)
            out[c] = OverWhite(in[c], a);
    }
}

// Buffers of one decode, owned by the caller of the setjmp frame.
struct DecodeBuffers {
    std::vector<uint8_t> decoded; // one row, or the whole picture when interlaced
    std::vector<png_bytep> rows;
};

// Sets the image's palette: a gray ramp, or the file's palette laid over white by its tRNS.
void SetPalette(Reader& r, const Layout& layout, ImageDescriptor* image) {
    if (layout.colorType != PNG_COLOR_TYPE_PALETTE) {
        codec::SetGrayPalette(image);
        return;
    }
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(r.png, r.info, &palette, &count);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (layout.trns)
        png_get_tRNS(r.png, r.info, &alpha, &alphaCount, nullptr);
    for (int i = 0; i < image->paletteSize; ++i) {
        if (i >= count) {
            image->palette[i] = Rgb{};
            continue;
        }
        const uint8_t a = i < alphaCount ? alpha[i] : 255;
        image->palette[i] = Rgb{OverWhite(palette[i].red, a), OverWhite(palette[i].green, a),
                                OverWhite(palette[i].blue, a)};
    }
}

// Decodes the opened file into `image`, which must match the layout. Runs its own setjmp.
int32_t Decode(Reader& r, const Layout& layout, ImageDescriptor* image, DecodeBuffers& buffers) {
    if (setjmp(r.errors.jump) != 0)
        return kBadPng;
    png_set_strip_16(r.png);
    if (layout.colorType == PNG_COLOR_TYPE_GRAY || layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_expand_gray_1_2_4_to_8(r.png);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE && layout.depth == 2)
        png_set_packing(r.png);
    if (layout.colorType != PNG_COLOR_TYPE_PALETTE && layout.trns)
        png_set_tRNS_to_alpha(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const int channels = png_get_channels(r.png, r.info);
    const int32_t width = layout.record.width;
    const int32_t height = layout.record.height;
    const size_t rowBytes = png_get_rowbytes(r.png, r.info);
    // Pixels without alpha come out in the image's own layout, straight into its rows.
    const bool direct = channels == 1 || channels == 3;
    const size_t ownBytes =
        static_cast<size_t>((int64_t{width} * layout.record.bitsPerPixel + 7) / 8);
    if ((direct && rowBytes != ownBytes) ||
        (!direct && rowBytes != static_cast<size_t>(width) * channels))
        return kBadPng;

    const int warningsBefore = r.errors.warnings;
    if (direct) {
        if (layout.interlaced) {
            try {
                buffers.rows.resize(static_cast<size_t>(height));
            } catch (const std::bad_alloc&) {
                return kNoMemory;
            }
            for (int32_t y = 0; y < height; ++y)
                buffers.rows[y] = px::Row(*image, y);
            png_read_image(r.png, buffers.rows.data());
        } else {
            for (int32_t y = 0; y < height; ++y)
                png_read_row(r.png, px::Row(*image, y), nullptr);
        }
    } else if (layout.interlaced) {
        // Every pass adds to the rows already read: the whole decoded picture is kept.
        try {
            buffers.decoded.resize(rowBytes * static_cast<size_t>(height));
            buffers.rows.resize(static_cast<size_t>(height));
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        }
        for (int32_t y = 0; y < height; ++y)
            buffers.rows[y] = buffers.decoded.data() + rowBytes * static_cast<size_t>(y);
        png_read_image(r.png, buffers.rows.data());
        for (int32_t y = 0; y < height; ++y)
            FlattenRow(buffers.rows[y], px::Row(*image, y), width, channels);
    } else {
        try {
            buffers.decoded.resize(rowBytes);
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        }
        for (int32_t y = 0; y < height; ++y) {
            png_read_row(r.png, buffers.decoded.data(), nullptr);
            FlattenRow(buffers.decoded.data(), px::Row(*image, y), width, channels);
        }
    }
    png_read_end(r.png, nullptr);
    if (r.errors.warnings != warningsBefore)
        return kBadPng;
    if (layout.record.bitsPerPixel < 8)
        for (int32_t y = 0; y < height; ++y)
            codec::ClearPaddingBits(px::Row(*image, y), width, layout.record.bitsPerPixel);
    SetPalette(r, layout, image);
    return kOk;
}

// Writes into a growing buffer.
void WriteToBuffer(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void FlushNothing(png_structp) {}

class Writer {
public:
    Writer() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, &OnError, &OnWarning);
        if (png != nullptr)
            info = png_create_info_struct(png);
    }
    ~Writer() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    ErrorState errors;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Encodes the image into `out`. The only function here that calls setjmp for writing.
int32_t Encode(Writer& w, const ImageDescriptor& image, std::vector<uint8_t>& out,
               std::vector<png_color>& palette) {
    if (w.png == nullptr || w.info == nullptr)
        return kNoMemory;
    if (setjmp(w.errors.jump) != 0)
        return kNoMemory;
    png_set_write_fn(w.png, &out, &WriteToBuffer, &FlushNothing);
    const bool paletted = image.bitsPerPixel != 24;
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), paletted ? image.bitsPerPixel : 8,
                 paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (paletted) {
        for (int i = 0; i < image.paletteSize; ++i)
            palette[i] =
                png_color{image.palette[i].red, image.palette[i].green, image.palette[i].blue};
        png_set_PLTE(w.png, w.info, palette.data(), image.paletteSize);
    }
    png_write_info(w.png, w.info);
    for (int32_t y = 0; y < image.height; ++y)
        png_write_row(w.png, px::Row(image, y)); // libpng only reads the row
    png_write_end(w.png, nullptr);
    return kOk;
}

int32_t SavePng(const io::Target& target, const ImageDescriptor* image) {
    if (!px::IsUsable(image))
        return kBadImage;
    if (target.name == nullptr && target.descriptor < 0)
        return kCantCreate;
    std::vector<uint8_t> out;
    std::vector<png_color> palette(256);
    Writer w;
    const int32_t encoded = Encode(w, *image, out, palette);
    if (encoded != kOk)
        return encoded;
    return codec::WriteWholeFile(target, out.data(), out.size());
}

} // namespace

int32_t pnginfo(const char* fileName, InfoRecordPicture* info) {
    if (info == nullptr)
        return kBadImage;
    FileCloser file;
    Reader r;
    Layout layout;
    const int32_t opened = Open(fileName, file, r, layout);
    if (opened != kOk)
        return opened;
    *info = layout.record;
    return kOk;
}

int32_t loadpng(const char* fileName, ImageDescriptor* image) {
    if (image == nullptr)
        return kBadImage;
    FileCloser file;
    Reader r;
    Layout layout;
    DecodeBuffers buffers;
    const int32_t opened = Open(fileName, file, r, layout);
    if (opened != kOk)
        return opened;
    if (!codec::MatchesInfo(image, layout.record.width, layout.record.height,
                            layout.record.bitsPerPixel))
        return kBadImage;
    return Decode(r, layout, image, buffers);
}

int32_t savepng(const char* fileName, const ImageDescriptor* image) {
    return SavePng(io::Target::Named(fileName), image);
}

int32_t savepngfd(int descriptor, const ImageDescriptor* image) {
    return SavePng(io::Target::Descriptor(descriptor), image);
}

} // namespace imglib

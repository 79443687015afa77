// TIFF reading and writing over libtiff. Only the first directory counts.
//
// Loaded natively, scanline by scanline from strips or tiles: bilevel (1 bit, min-is-white or
// min-is-black) as 1 bit with a black and white palette; gray and palette images of 1, 2, 4 and
// 8 bits as 1, 4 or 8 bits; 16-bit gray as 8 bits; RGB of 8 or 16 bits per sample, contiguous
// or in separate planes, as 24 bits (extra samples such as alpha dropped); 16-bit samples and
// colour maps keep their high byte, as libtiff's RGBA reading does; JPEG-compressed YCbCr
// through libtiff's RGB conversion. Every other layout libtiff can turn into RGBA (CMYK, Lab,
// subsampled YCbCr, gray with alpha...) loads as 24 bits through TIFFRGBAImage in bands of
// rows. Either way the Orientation tag is applied, so the image shows upright (orientations 5
// to 8 swap width and height). A strip or tile that cannot be read makes the file invalid
// (kBadTif), and so does a directory that declares more pixels than its strips or tiles can
// hold (see DataCanHold).

#include "image/lib/codec_support.h"
#include "image/lib/file_io.h"
#include "image/lib/imglib.h"
#include "image/lib/pixels.h"
#include "image/lib/tiff_adapter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace imglib {

namespace tiff {

namespace {

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* s = static_cast<MemoryStream*>(handle);
    if (size <= 0 || s->position >= s->size)
        return 0;
    const uint64_t n = std::min<uint64_t>(s->size - s->position, static_cast<uint64_t>(size));
    std::memcpy(buffer, s->data + s->position, n);
    s->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* s = static_cast<MemoryStream*>(handle);
    if (!s->writable || size < 0)
        return -1;
    const uint64_t end = s->position + static_cast<uint64_t>(size);
    if (end > s->owned.size())
        s->owned.resize(end);
    std::memcpy(s->owned.data() + s->position, buffer, static_cast<size_t>(size));
    s->position = end;
    s->data = s->owned.data();
    s->size = s->owned.size();
    return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<MemoryStream*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = s->position;
    else if (whence == SEEK_END)
        base = s->size;
    const uint64_t target = base + offset;
    if (target < base)
        return static_cast<toff_t>(-1);
    s->position = target; // past the end: reads return nothing, a write fills the gap
    return target;
}

int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return static_cast<MemoryStream*>(handle)->size;
}

// Reading maps the bytes directly, so uncompressed strips are not copied again.
int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* s = static_cast<MemoryStream*>(handle);
    if (s->writable)
        return 0;
    *base = const_cast<uint8_t*>(s->data);
    *size = s->size;
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int SilentHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

} // namespace

TIFF* OpenStream(MemoryStream& stream, const char* mode) {
    // Messages raised where no handle exists yet go to the process-wide handlers: silence
    // them too, once.
    static std::once_flag silenced;
    std::call_once(silenced, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, &SilentHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &SilentHandler, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(codec::kMaxDecoderScratch));
    TIFF* tif = TIFFClientOpenExt("memory", mode, &stream, &ReadProc, &WriteProc, &SeekProc,
                                  &CloseProc, &SizeProc, &MapProc, &UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

} // namespace tiff

namespace {

using tiff::Handle;
using tiff::MemoryStream;

// How the first directory is read.
enum class Kind {
    Gray,    // min-is-black or min-is-white: 1, 2, 4, 8 or 16 bits
    Palette, // 1, 2, 4 or 8 bits
    Rgb,     // 8 or 16 bits per sample, 3 or more samples, contiguous or planar
    Rgba,    // anything else TIFFRGBAImage can read
};

struct Layout {
    Kind kind = Kind::Rgba;
    int32_t width = 0; // as stored, before the orientation is applied
    int32_t height = 0;
    int32_t bitsPerPixel = 0; // of the loaded image
    uint16_t samples = 1;
    uint16_t bitsPerSample = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;       // as we read it
    uint16_t storedPhotometric = PHOTOMETRIC_MINISBLACK; // as the file says
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;

    // Orientations 5 to 8 store the picture's columns as rows.
    bool Transposed() const { return orientation >= ORIENTATION_LEFTTOP; }
    int32_t ShownWidth() const { return Transposed() ? height : width; }
    int32_t ShownHeight() const { return Transposed() ? width : height; }
};

bool IsTiffHeader(const io::FileBytes& bytes) {
    if (bytes.size() < 4)
        return false;
    const bool little =
        bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0 && (bytes[2] == 42 || bytes[2] == 43);
    const bool big =
        bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43);
    return little || big;
}

// Reads the tags of the current directory and decides how it loads; false when it cannot.
bool Classify(TIFF* tif, Layout& layout) {
    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return false;
    constexpr auto kMaxSide = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return false;
    layout.width = static_cast<int32_t>(width);
    layout.height = static_cast<int32_t>(height);
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &layout.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &layout.orientation);
    if (layout.orientation < ORIENTATION_TOPLEFT || layout.orientation > ORIENTATION_LEFTBOT)
        layout.orientation = ORIENTATION_TOPLEFT;
    if (!TIFFIsCODECConfigured(layout.compression))
        return false;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric))
        layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    layout.storedPhotometric = layout.photometric;
    // libtiff turns JPEG's YCbCr into RGB itself when asked.
    if (layout.photometric == PHOTOMETRIC_YCBCR && layout.compression == COMPRESSION_JPEG &&
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
        layout.photometric = PHOTOMETRIC_RGB;

    const uint16_t bits = layout.bitsPerSample;
    // Tiles are read natively when each tile row starts on a byte.
    bool native = sampleFormat == SAMPLEFORMAT_UINT;
    if (native && TIFFIsTiled(tif)) {
        uint32_t tileWidth = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        const uint64_t perTile = layout.planar == PLANARCONFIG_CONTIG ? layout.samples : 1;
        native = tileWidth > 0 && uint64_t{tileWidth} * perTile * bits % 8 == 0;
    }
    if (native && layout.samples == 1 &&
        (layout.photometric == PHOTOMETRIC_MINISBLACK ||
         layout.photometric == PHOTOMETRIC_MINISWHITE) &&
        (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) {
        layout.kind = Kind::Gray;
        layout.bitsPerPixel = bits == 1 ? 1 : (bits <= 4 ? 4 : 8);
        return true;
    }
    if (native && layout.samples == 1 && layout.photometric == PHOTOMETRIC_PALETTE &&
        (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
        layout.kind = Kind::Palette;
        layout.bitsPerPixel = bits == 1 ? 1 : (bits <= 4 ? 4 : 8);
        return true;
    }
    if (native && layout.samples >= 3 && layout.photometric == PHOTOMETRIC_RGB &&
        (bits == 8 || bits == 16)) {
        layout.kind = Kind::Rgb;
        layout.bitsPerPixel = 24;
        return true;
    }
    char message[1024];
    if (!TIFFRGBAImageOK(tif, message))
        return false;
    layout.kind = Kind::Rgba;
    layout.bitsPerPixel = 24;
    return true;
}

// The most decoded bytes one stored byte can give, by compression; 0 for the CCITT codes whose
// two-dimensional rows have no such bound, where a row costs at least one bit instead.
uint64_t DecodedPerStoredByte(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS: // a 2-byte run gives 128 bytes
        return 64;
    case COMPRESSION_LZW: // a code of at least 9 bits gives at most 4096 bytes
        return 4096 * 8 / 9 + 1;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: // deflate's limit: 258 bytes from 2 bits
        return 1032;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        // A Huffman-coded 8 x 8 block costs a bit and gives 64 pixels of 3 x 12 bits at most
        // (arithmetic coding, which TIFF writers do not use, could go further).
        return 64 * 3 * 3 / 2 * 8;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW: // a 12-bit make-up code gives 2560 one-bit pixels
        return 2560 / 8 * 8 / 12 + 1;
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return 0;
    case COMPRESSION_ZSTD: // a block of at most 128 KiB costs at least 4 bytes
        return 32768;
    default:
        // LZMA, PixarLog, SGILog, NeXT and ThunderScan stay below this; WebP, JBIG and LERC have
        // no bound of their own, and no real file of theirs comes near it.
        return 65536;
    }
}

// a * b, or the largest value when it does not fit.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

// True when the strips or tiles, as far as they lie in the file, can decode to the whole
// image, so a forged size is refused before anything is allocated for it.
bool DataCanHold(TIFF* tif, const Layout& layout, uint64_t fileSize) {
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0)
        return false;
    uint64_t stored = 0;
    if (layout.compression == COMPRESSION_OJPEG) {
        stored = fileSize; // old JPEG files often point at their data by other tags
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            int error = 0;
            const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
            const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &error);
            if (error == 0 && offset < fileSize)
                stored += std::min(bytes, fileSize - offset);
        }
    }
    const uint64_t planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
    uint64_t decoded = 0;
    uint64_t rows = 0;
    if (tiled) {
        uint32_t tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        decoded = SaturatingProduct(TIFFTileSize64(tif), count);
        rows = SaturatingProduct(tileHeight, count);
    } else {
        rows = SaturatingProduct(static_cast<uint64_t>(layout.height), planes);
        decoded = SaturatingProduct(TIFFScanlineSize64(tif), rows);
    }
    if (decoded == 0)
        return false;
    const uint64_t ratio = DecodedPerStoredByte(layout.compression);
    if (ratio == 0)
        return rows <= SaturatingProduct(stored, 8);
    return decoded <= SaturatingProduct(stored, ratio);
}

// 16-bit samples and colour maps keep their high byte, as libtiff's own RGBA reading does.
uint8_t To8(uint16_t v) {
    return static_cast<uint8_t>(v >> 8);
}

void SetPalette(TIFF* tif, const Layout& layout, ImageDescriptor& image) {
    const int32_t levels = 1 << layout.bitsPerSample;
    std::fill(image.palette, image.palette + 256, Rgb{});
    if (layout.kind == Kind::Palette) {
        uint16_t* red = nullptr;
        uint16_t* green = nullptr;
        uint16_t* blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
            return; // libtiff refuses a palette image without one; keep black
        // Some writers store 8-bit values in the 16-bit map: take them as they are then.
        bool eightBit = true;
        for (int32_t i = 0; i < levels; ++i)
            eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
        for (int32_t i = 0; i < levels; ++i) {
            image.palette[i] =
                eightBit ? Rgb{static_cast<uint8_t>(red[i]), static_cast<uint8_t>(green[i]),
                               static_cast<uint8_t>(blue[i])}
                         : Rgb{To8(red[i]), To8(green[i]), To8(blue[i])};
        }
        return;
    }
    // Gray: a ramp over the levels of the samples (16-bit samples are scaled to 8 bits).
    const int32_t entries = std::min(levels, 256);
    const bool whiteIsZero = layout.photometric == PHOTOMETRIC_MINISWHITE;
    for (int32_t i = 0; i < entries; ++i) {
        auto v = static_cast<uint8_t>(i * 255 / (entries - 1));
        if (whiteIsZero)
            v = static_cast<uint8_t>(255 - v);
        image.palette[i] = Rgb{v, v, v};
    }
}

// One stored scanline of a gray or palette image into the image's row.
void IndexRow(const Layout& layout, const uint8_t* in, uint8_t* out, int32_t width) {
    switch (layout.bitsPerSample) {
    case 1:
        std::memcpy(out, in, static_cast<size_t>((width + 7) / 8));
        break;
    case 2:
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = (in[x >> 2] >> (6 - 2 * (x & 3))) & 3;
            px::SetIndex(out, x, 4, v);
        }
        break;
    case 4:
        std::memcpy(out, in, static_cast<size_t>((width + 1) / 2));
        break;
    case 8:
        std::memcpy(out, in, static_cast<size_t>(width));
        break;
    default: { // 16-bit gray, in host order
        const auto* samples = reinterpret_cast<const uint16_t*>(in);
        for (int32_t x = 0; x < width; ++x)
            out[x] = To8(samples[x]);
    }
    }
}

// Puts stored rows where the Orientation tag says they belong. A stored row is converted into
// Row(y), which is the image's own row when the row lands there whole (top or bottom origin,
// left to right), else a scratch row that Place(y) then spreads into the image.
class RowPlacer {
public:
    RowPlacer(ImageDescriptor& image, const Layout& layout)
        : image_(image), layout_(layout), direct_(layout.orientation == ORIENTATION_TOPLEFT ||
                                                  layout.orientation == ORIENTATION_BOTLEFT) {
        if (!direct_)
            scratch_.resize(static_cast<size_t>(RowStride(layout.width, image.bitsPerPixel)));
    }

    uint8_t* Row(int32_t y) {
        if (!direct_)
            return scratch_.data();
        const bool bottomUp = layout_.orientation == ORIENTATION_BOTLEFT;
        return px::Row(image_, bottomUp ? layout_.height - 1 - y : y);
    }

    // Spreads the scratch row (stored row y) into the image; for 24 bits only byte `channel`
    // of each pixel when it is 0 to 2.
    void Place(int32_t y, int32_t channel = -1) {
        if (direct_)
            return;
        const int32_t o = layout_.orientation;
        const int32_t w = layout_.width;
        const int32_t h = layout_.height;
        const int32_t bits = image_.bitsPerPixel;
        const bool transposed = layout_.Transposed();
        // Stored pixel (x, y) goes to (along, line), or to (line, along) when transposed.
        const bool reversed = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_BOTRIGHT ||
                              o == ORIENTATION_RIGHTBOT || o == ORIENTATION_LEFTBOT;
        const bool lastLine =
            o == ORIENTATION_BOTRIGHT || o == ORIENTATION_RIGHTTOP || o == ORIENTATION_RIGHTBOT;
        const int32_t line = lastLine ? h - 1 - y : y;
        const uint8_t* in = scratch_.data();
        for (int32_t x = 0; x < w; ++x) {
            const int32_t along = reversed ? w - 1 - x : x;
            const int32_t column = transposed ? line : along;
            uint8_t* out = px::Row(image_, transposed ? along : line);
            if (bits == 24) {
                const uint8_t* from = in + 3 * static_cast<size_t>(x);
                uint8_t* to = out + 3 * static_cast<size_t>(column);
                if (channel >= 0)
                    to[channel] = from[channel];
                else
                    std::memcpy(to, from, 3);
            } else {
                px::SetIndex(out, column, bits, px::GetIndex(in, x, bits));
            }
        }
    }

private:
    ImageDescriptor& image_;
    const Layout& layout_;
    bool direct_;
    std::vector<uint8_t> scratch_;
};

// Hands out stored scanlines (of one plane when planes are separate) from strips, or from
// tiles a band of tile rows at a time. 16-bit samples are read as uint16_t, so the buffers
// stay aligned for them.
class LineSource {
public:
    explicit LineSource(TIFF* tif) : tif_(tif), tiled_(TIFFIsTiled(tif)) {}

    // False when the layout's sizes cannot be used.
    bool Begin(const Layout& layout, int64_t needed) {
        const uint64_t scanline = TIFFScanlineSize64(tif_);
        if (scanline == 0 || scanline < static_cast<uint64_t>(needed) ||
            scanline > static_cast<uint64_t>(codec::kMaxDecoderScratch))
            return false;
        scanline_ = static_cast<size_t>(scanline);
        height_ = static_cast<uint32_t>(layout.height);
        if (!tiled_) {
            line_.resize((scanline_ + 1) / 2);
            return true;
        }
        if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_) ||
            !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight_) || tileWidth_ == 0 ||
            tileHeight_ == 0)
            return false;
        const uint64_t tileRow = TIFFTileRowSize64(tif_);
        const uint64_t tileSize = TIFFTileSize64(tif_);
        const uint64_t bandBytes = SaturatingProduct(scanline_, tileHeight_);
        if (tileRow == 0 || tileSize < SaturatingProduct(tileRow, tileHeight_) ||
            tileSize > static_cast<uint64_t>(codec::kMaxDecoderScratch) ||
            bandBytes > static_cast<uint64_t>(codec::kMaxDecoderScratch))
            return false;
        tileRow_ = static_cast<size_t>(tileRow);
        tile_.resize(static_cast<size_t>((tileSize + 1) / 2));
        line_.resize(static_cast<size_t>((bandBytes + 1) / 2));
        return true;
    }

    // Stored row `row` of plane `plane`, or null when it cannot be read.
    const uint8_t* Read(uint32_t row, uint16_t plane) {
        auto* lines = reinterpret_cast<uint8_t*>(line_.data());
        if (!tiled_)
            return TIFFReadScanline(tif_, lines, row, plane) < 0 ? nullptr : lines;
        const uint32_t top = row - row % tileHeight_;
        if (top != bandTop_ || plane != bandPlane_) {
            bandTop_ = std::numeric_limits<uint32_t>::max(); // nothing held if this fails
            if (!ReadBand(top, plane))
                return nullptr;
            bandTop_ = top;
            bandPlane_ = plane;
        }
        return lines + static_cast<size_t>(row - top) * scanline_;
    }

private:
    // The tiles of one tile row, copied side by side into whole scanlines.
    bool ReadBand(uint32_t top, uint16_t plane) {
        auto* lines = reinterpret_cast<uint8_t*>(line_.data());
        auto* tile = reinterpret_cast<uint8_t*>(tile_.data());
        const uint32_t rows = std::min(tileHeight_, height_ - top);
        size_t at = 0;
        for (uint64_t x = 0; at < scanline_; x += tileWidth_, at += tileRow_) {
            if (TIFFReadTile(tif_, tile, static_cast<uint32_t>(x), top, 0, plane) < 0)
                return false;
            const size_t part = std::min(tileRow_, scanline_ - at);
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(lines + r * scanline_ + at, tile + r * tileRow_, part);
        }
        return true;
    }

    TIFF* tif_;
    bool tiled_;
    size_t scanline_ = 0;
    uint32_t height_ = 0;
    uint32_t tileWidth_ = 0;
    uint32_t tileHeight_ = 0;
    size_t tileRow_ = 0;
    uint32_t bandTop_ = std::numeric_limits<uint32_t>::max();
    uint16_t bandPlane_ = 0;
    std::vector<uint16_t> tile_;
    std::vector<uint16_t> line_;
};

int32_t ReadNative(TIFF* tif, const Layout& layout, ImageDescriptor& image) {
    // The scanline must hold what we read from it.
    const int64_t sampleBytes = layout.bitsPerSample == 16 ? 2 : 1;
    int64_t needed = (int64_t{layout.width} * layout.bitsPerSample + 7) / 8;
    if (layout.kind == Kind::Rgb)
        needed = int64_t{layout.width} * sampleBytes *
                 (layout.planar == PLANARCONFIG_CONTIG ? layout.samples : 1);
    LineSource source(tif);
    if (!source.Begin(layout, needed))
        return kBadTif;
    RowPlacer placer(image, layout);
    const int32_t w = layout.width;

    if (layout.kind != Kind::Rgb) {
        for (int32_t y = 0; y < layout.height; ++y) {
            const uint8_t* line = source.Read(static_cast<uint32_t>(y), 0);
            if (line == nullptr)
                return kBadTif;
            IndexRow(layout, line, placer.Row(y), w);
            placer.Place(y);
        }
        return kOk;
    }
    const bool wide = layout.bitsPerSample == 16;
    if (layout.planar == PLANARCONFIG_CONTIG) {
        const int32_t step = layout.samples;
        for (int32_t y = 0; y < layout.height; ++y) {
            const uint8_t* line = source.Read(static_cast<uint32_t>(y), 0);
            if (line == nullptr)
                return kBadTif;
            const auto* samples = reinterpret_cast<const uint16_t*>(line);
            uint8_t* out = placer.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                for (int32_t c = 0; c < 3; ++c) {
                    const size_t i = static_cast<size_t>(x) * step + c;
                    out[3 * x + c] = wide ? To8(samples[i]) : line[i];
                }
            }
            placer.Place(y);
        }
        return kOk;
    }
    // Separate planes: each plane is read from top to bottom, so compressed strips are
    // decoded once.
    for (uint16_t c = 0; c < 3; ++c) {
        for (int32_t y = 0; y < layout.height; ++y) {
            const uint8_t* line = source.Read(static_cast<uint32_t>(y), c);
            if (line == nullptr)
                return kBadTif;
            const auto* samples = reinterpret_cast<const uint16_t*>(line);
            uint8_t* out = placer.Row(y);
            for (int32_t x = 0; x < w; ++x)
                out[3 * x + c] = wide ? To8(samples[x]) : line[x];
            placer.Place(y, c);
        }
    }
    return kOk;
}

// Reads through TIFFRGBAImage, a band of rows at a time, so its buffer stays small. The rows
// come in their stored order and the placer applies the orientation.
int32_t ReadRgba(TIFF* tif, const Layout& layout, ImageDescriptor& image) {
    char message[1024];
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageBegin(&rgba, tif, 0, message))
        return kBadTif;
    rgba.req_orientation = rgba.orientation;
    constexpr int64_t kBandBytes = int64_t{16} << 20;
    const int64_t rowBytes = int64_t{layout.width} * 4;
    const auto bandRows =
        static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / rowBytes, 1, layout.height));
    std::vector<uint32_t> band(static_cast<size_t>(layout.width) * static_cast<size_t>(bandRows));
    RowPlacer placer(image, layout);
    int32_t result = kOk;
    for (int32_t top = 0; top < layout.height && result == kOk; top += bandRows) {
        const int32_t rows = std::min(bandRows, layout.height - top);
        rgba.row_offset = top;
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, band.data(), static_cast<uint32_t>(layout.width),
                              static_cast<uint32_t>(rows))) {
            result = kBadTif;
            break;
        }
        for (int32_t r = 0; r < rows; ++r) {
            const uint32_t* in = band.data() + static_cast<size_t>(r) * layout.width;
            uint8_t* out = placer.Row(top + r);
            for (int32_t x = 0; x < layout.width; ++x) {
                out[3 * x] = static_cast<uint8_t>(TIFFGetR(in[x]));
                out[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(in[x]));
                out[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(in[x]));
            }
            placer.Place(top + r);
        }
    }
    TIFFRGBAImageEnd(&rgba);
    return result;
}

int32_t Decode(const char* fileName, InfoRecordTif* info, ImageDescriptor* image) {
    io::FileBytes bytes;
    const int32_t read = io::ReadFile(fileName, bytes);
    if (read != kOk)
        return read;
    if (!IsTiffHeader(bytes))
        return kBadTifHeader;
    MemoryStream stream;
    stream.data = bytes.data();
    stream.size = bytes.size();
    Handle handle(tiff::OpenStream(stream, "r"));
    TIFF* tif = handle.get();
    Layout layout;
    if (tif == nullptr || !Classify(tif, layout) || !DataCanHold(tif, layout, bytes.size()))
        return kBadTif;
    if (info != nullptr) {
        *info = InfoRecordTif{};
        info->byteOrder = bytes[0] == 'I' ? 0x4949 : 0x4D4D;
        info->width = layout.ShownWidth();
        info->height = layout.ShownHeight();
        info->samplesPerPixel = layout.samples;
        info->bitsPerSample = layout.bitsPerSample;
        info->compression = layout.compression;
        info->photometric = layout.storedPhotometric;
        info->imageCount = static_cast<int32_t>(
            std::min<tdir_t>(TIFFNumberOfDirectories(tif), std::numeric_limits<int32_t>::max()));
        info->bitsPerPixel = layout.bitsPerPixel;
        return kOk;
    }
    if (!codec::MatchesInfo(image, layout.ShownWidth(), layout.ShownHeight(), layout.bitsPerPixel))
        return kBadImage;
    if (layout.kind == Kind::Rgba)
        return ReadRgba(tif, layout, *image);
    if (layout.kind != Kind::Rgb)
        SetPalette(tif, layout, *image);
    return ReadNative(tif, layout, *image);
}

// Writes the image's first directory: 1-bit as bilevel when its palette is black and white,
// 1, 4 and 8 bits as palette images, 24 bits as RGB; LZW throughout (lossless, read by every
// TIFF reader), with the horizontal predictor for RGB.
int32_t Encode(const ImageDescriptor& image, MemoryStream& stream) {
    Handle handle(tiff::OpenStream(stream, "w"));
    TIFF* tif = handle.get();
    if (tif == nullptr)
        return kNoMemory;
    const int32_t bits = image.bitsPerPixel;
    const bool rgb = bits == 24;
    const Rgb black{0, 0, 0};
    const Rgb white{255, 255, 255};
    auto same = [](const Rgb& a, const Rgb& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    };
    uint16_t photometric = rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_PALETTE;
    if (bits == 1 && same(image.palette[0], black) && same(image.palette[1], white))
        photometric = PHOTOMETRIC_MINISBLACK;
    else if (bits == 1 && same(image.palette[0], white) && same(image.palette[1], black))
        photometric = PHOTOMETRIC_MINISWHITE;

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(rgb ? 3 : 1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(rgb ? 8 : bits));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (rgb)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> map(3 * 256, 0);
        for (int32_t i = 0; i < image.paletteSize; ++i) {
            map[i] = static_cast<uint16_t>(image.palette[i].red * 257);
            map[256 + i] = static_cast<uint16_t>(image.palette[i].green * 257);
            map[512 + i] = static_cast<uint16_t>(image.palette[i].blue * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    }
    // libtiff's predictor works in place: hand it a copy of each row.
    const size_t rowBytes = static_cast<size_t>((int64_t{image.width} * bits + 7) / 8);
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < image.height; ++y) {
        std::memcpy(row.data(), px::Row(image, y), rowBytes);
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0)
            return kNoMemory;
    }
    if (!TIFFFlush(tif))
        return kNoMemory;
    return kOk;
}

} // namespace

int32_t tiffinfo(const char* fileName, InfoRecordTif* info) {
    return info == nullptr ? kBadImage : Decode(fileName, info, nullptr);
}

int32_t loadtif(const char* fileName, ImageDescriptor* image) {
    return image == nullptr ? kBadImage : Decode(fileName, nullptr, image);
}

namespace {

int32_t SaveTif(const io::Target& target, const ImageDescriptor* image) {
    if (!px::IsUsable(image))
        return kBadImage;
    MemoryStream stream;
    stream.writable = true;
    const int32_t encoded = Encode(*image, stream);
    if (encoded != kOk)
        return encoded;
    return codec::WriteWholeFile(target, stream.owned.data(), stream.owned.size());
}

} // namespace

int32_t savetif(const char* fileName, const ImageDescriptor* image, int32_t /*reserved*/) {
    return SaveTif(io::Target::Named(fileName), image);
}

int32_t savetiffd(int descriptor, const ImageDescriptor* image, int32_t /*reserved*/) {
    return SaveTif(io::Target::Descriptor(descriptor), image);
}

} // namespace imglib

// TIFF reading and writing over libtiff. Only the first directory counts.
//
// Loaded natively, scanline by scanline: bilevel (1 bit, min-is-white or min-is-black) as 1 bit
// with a black and white palette; gray and palette images of 1, 2, 4 and 8 bits as 1, 4 or 8
// bits; 16-bit gray as 8 bits; RGB of 8 or 16 bits per sample, contiguous or in separate
// planes, as 24 bits (extra samples such as alpha dropped); 16-bit samples and colour maps keep
// their high byte, as libtiff's RGBA reading does; JPEG-compressed YCbCr through
// libtiff's RGB conversion. Every other layout libtiff can turn into RGBA (tiles, CMYK, Lab,
// subsampled YCbCr, gray with alpha...) loads as 24 bits through TIFFRGBAImage in bands of
// rows. A strip or tile that cannot be read makes the file invalid (kBadTif).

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
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0; // of the loaded image
    uint16_t samples = 1;
    uint16_t bitsPerSample = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;       // as we read it
    uint16_t storedPhotometric = PHOTOMETRIC_MINISBLACK; // as the file says
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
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
    const bool strips = !TIFFIsTiled(tif) && sampleFormat == SAMPLEFORMAT_UINT;
    if (strips && layout.samples == 1 &&
        (layout.photometric == PHOTOMETRIC_MINISBLACK ||
         layout.photometric == PHOTOMETRIC_MINISWHITE) &&
        (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) {
        layout.kind = Kind::Gray;
        layout.bitsPerPixel = bits == 1 ? 1 : (bits <= 4 ? 4 : 8);
        return true;
    }
    if (strips && layout.samples == 1 && layout.photometric == PHOTOMETRIC_PALETTE &&
        (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
        layout.kind = Kind::Palette;
        layout.bitsPerPixel = bits == 1 ? 1 : (bits <= 4 ? 4 : 8);
        return true;
    }
    if (strips && layout.samples >= 3 && layout.photometric == PHOTOMETRIC_RGB &&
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

int32_t ReadStrips(TIFF* tif, const Layout& layout, ImageDescriptor& image) {
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (scanline <= 0)
        return kBadTif;
    // The scanline must hold what we read from it.
    const int64_t sampleBytes = layout.bitsPerSample == 16 ? 2 : 1;
    int64_t needed = (int64_t{layout.width} * layout.bitsPerSample + 7) / 8;
    if (layout.kind == Kind::Rgb)
        needed = int64_t{layout.width} * sampleBytes *
                 (layout.planar == PLANARCONFIG_CONTIG ? layout.samples : 1);
    if (scanline < needed)
        return kBadTif;
    // 16-bit samples are read as uint16_t: keep the buffer aligned for them.
    std::vector<uint16_t> buffer(static_cast<size_t>(scanline + 1) / 2);
    auto* line = reinterpret_cast<uint8_t*>(buffer.data());
    const int32_t w = layout.width;

    if (layout.kind != Kind::Rgb) {
        for (int32_t y = 0; y < layout.height; ++y) {
            if (TIFFReadScanline(tif, line, static_cast<uint32_t>(y), 0) < 0)
                return kBadTif;
            IndexRow(layout, line, px::Row(image, y), w);
        }
        return kOk;
    }
    const bool wide = layout.bitsPerSample == 16;
    if (layout.planar == PLANARCONFIG_CONTIG) {
        const int32_t step = layout.samples;
        for (int32_t y = 0; y < layout.height; ++y) {
            if (TIFFReadScanline(tif, line, static_cast<uint32_t>(y), 0) < 0)
                return kBadTif;
            uint8_t* out = px::Row(image, y);
            for (int32_t x = 0; x < w; ++x) {
                for (int32_t c = 0; c < 3; ++c) {
                    const size_t i = static_cast<size_t>(x) * step + c;
                    out[3 * x + c] = wide ? To8(buffer[i]) : line[i];
                }
            }
        }
        return kOk;
    }
    // Separate planes: each plane is read from top to bottom, so compressed strips are
    // decoded once.
    for (uint16_t c = 0; c < 3; ++c) {
        for (int32_t y = 0; y < layout.height; ++y) {
            if (TIFFReadScanline(tif, line, static_cast<uint32_t>(y), c) < 0)
                return kBadTif;
            uint8_t* out = px::Row(image, y);
            for (int32_t x = 0; x < w; ++x)
                out[3 * x + c] = wide ? To8(buffer[static_cast<size_t>(x)]) : line[x];
        }
    }
    return kOk;
}

// Reads through TIFFRGBAImage, a band of rows at a time, so its buffer stays small.
int32_t ReadRgba(TIFF* tif, const Layout& layout, ImageDescriptor& image) {
    char message[1024];
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageBegin(&rgba, tif, 0, message))
        return kBadTif;
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    constexpr int64_t kBandBytes = int64_t{16} << 20;
    const int64_t rowBytes = int64_t{layout.width} * 4;
    const auto bandRows =
        static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / rowBytes, 1, layout.height));
    std::vector<uint32_t> band(static_cast<size_t>(layout.width) * static_cast<size_t>(bandRows));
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
            uint8_t* out = px::Row(image, top + r);
            for (int32_t x = 0; x < layout.width; ++x) {
                out[3 * x] = static_cast<uint8_t>(TIFFGetR(in[x]));
                out[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(in[x]));
                out[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(in[x]));
            }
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
    if (tif == nullptr || !Classify(tif, layout))
        return kBadTif;
    if (info != nullptr) {
        *info = InfoRecordTif{};
        info->byteOrder = bytes[0] == 'I' ? 0x4949 : 0x4D4D;
        info->width = layout.width;
        info->height = layout.height;
        info->samplesPerPixel = layout.samples;
        info->bitsPerSample = layout.bitsPerSample;
        info->compression = layout.compression;
        info->photometric = layout.storedPhotometric;
        info->imageCount = static_cast<int32_t>(
            std::min<tdir_t>(TIFFNumberOfDirectories(tif), std::numeric_limits<int32_t>::max()));
        info->bitsPerPixel = layout.bitsPerPixel;
        return kOk;
    }
    if (!codec::MatchesInfo(image, layout.width, layout.height, layout.bitsPerPixel))
        return kBadImage;
    if (layout.kind == Kind::Rgba)
        return ReadRgba(tif, layout, *image);
    if (layout.kind != Kind::Rgb)
        SetPalette(tif, layout, *image);
    return ReadStrips(tif, layout, *image);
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

int32_t savetif(const char* fileName, const ImageDescriptor* image, int32_t /*reserved*/) {
    if (!px::IsUsable(image))
        return kBadImage;
    MemoryStream stream;
    stream.writable = true;
    const int32_t encoded = Encode(*image, stream);
    if (encoded != kOk)
        return encoded;
    return codec::WriteWholeFile(fileName, stream.owned.data(), stream.owned.size());
}

} // namespace imglib

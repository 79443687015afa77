// WebP reading and writing over libwebp and libwebpdemux.
//
// Read: lossy, lossless and with alpha, always as 24 bits; an animated file gives its first
// frame on its canvas (libwebpdemux's WebPAnimDecoder). Transparency is laid over white.
// Pictures without alpha decode straight into the image's rows; with alpha they decode into
// an RGBA copy first (libwebp gives no RGB over a background). A preview is decoded at its own
// size by libwebp's rescaler.
// A file is invalid (kBadWebp) when libwebp cannot read it whole (cut, garbled) and when it
// declares more pixels than its bytes can code: a lossy (VP8) picture spends at least about
// 1.5 bits on each macroblock of 256 pixels, so no more than 2048 pixels a byte of the file
// are accepted; a lossless or animated one can code a flat area in almost nothing, so no more
// than 131072 pixels a byte (libwebp's own encoder reaches about 26000 on a flat picture).
//
// Write: quality 1 to 100 lossy, 100 lossless; 1, 4 and 8-bit images through their palette.

#include "image/lib/codec_support.h"
#include "image/lib/file_io.h"
#include "image/lib/imglib.h"
#include "image/lib/pixels.h"
#include "image/lib/taps.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace imglib {

namespace {

constexpr int64_t kLossyPixelsPerByte = 2048;
constexpr int64_t kLosslessPixelsPerByte = 131072;
// The longest side WebP records.
constexpr int32_t kMaxSide = 16383;

struct Layout {
    InfoRecordPicture record{};
    bool animated = false;
};

// Reads the features and, for an animated file, its frame count; checks the bound on pixels.
int32_t Parse(const uint8_t* data, size_t size, Layout& layout) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || features.width <= 0 ||
        features.height <= 0)
        return kBadWebp;
    InfoRecordPicture& record = layout.record;
    record = InfoRecordPicture{};
    record.width = features.width;
    record.height = features.height;
    record.bitsPerPixel = 24;
    record.channelBits = 8;
    record.hasAlpha = features.has_alpha ? 1 : 0;
    record.frameCount = 1;
    layout.animated = features.has_animation != 0;
    if (layout.animated) {
        WebPData whole{data, size};
        WebPDemuxer* demux = WebPDemux(&whole);
        if (demux == nullptr)
            return kBadWebp;
        const uint32_t frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
        record.width = static_cast<int32_t>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
        record.height = static_cast<int32_t>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
        WebPDemuxDelete(demux);
        if (frames == 0 || record.width <= 0 || record.height <= 0)
            return kBadWebp;
        record.frameCount = static_cast<int32_t>(std::min<uint32_t>(frames, 0x7FFFFFFF));
    }
    const int64_t perByte =
        !layout.animated && features.format == 1 ? kLossyPixelsPerByte : kLosslessPixelsPerByte;
    if (int64_t{record.width} * record.height > static_cast<int64_t>(size) * perByte)
        return kBadWebp;
    return kOk;
}

inline uint8_t OverWhite(uint8_t v, uint8_t a) {
    return static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
}

// RGBA rows laid over white into the image's rows.
void Flatten(const uint8_t* rgba, int32_t rgbaStride, ImageDescriptor* image) {
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* in = rgba + static_cast<size_t>(rgbaStride) * static_cast<size_t>(y);
        uint8_t* out = px::Row(*image, y);
        for (int32_t x = 0; x < image->width; ++x, in += 4, out += 3) {
            out[0] = OverWhite(in[0], in[3]);
            out[1] = OverWhite(in[1], in[3]);
            out[2] = OverWhite(in[2], in[3]);
        }
    }
}

// Opens the animation, checks its canvas is width x height and hands its first frame (RGBA
// rows, 4 x width bytes apart) to `use`, whose code is the result.
template <typename Use>
int32_t WithFirstFrame(const uint8_t* data, size_t size, int32_t width, int32_t height, Use use) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return kBadWebp;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData whole{data, size};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&whole, &options);
    if (decoder == nullptr)
        return kBadWebp;
    WebPAnimInfo info;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    int32_t result = kBadWebp;
    if (WebPAnimDecoderGetInfo(decoder, &info) &&
        static_cast<int32_t>(info.canvas_width) == width &&
        static_cast<int32_t>(info.canvas_height) == height &&
        WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) && canvas != nullptr)
        result = use(static_cast<const uint8_t*>(canvas));
    WebPAnimDecoderDelete(decoder);
    return result;
}

// The first frame of an animated file on its canvas.
int32_t DecodeAnimated(const uint8_t* data, size_t size, ImageDescriptor* image) {
    return WithFirstFrame(data, size, image->width, image->height, [image](const uint8_t* canvas) {
        Flatten(canvas, image->width * 4, image);
        return int32_t{kOk};
    });
}

// The first frame of a width x height animation, its canvas scaled into `image`.
int32_t DecodeAnimatedScaled(const uint8_t* data, size_t size, int32_t width, int32_t height,
                             ImageDescriptor* image) {
    return WithFirstFrame(data, size, width, height, [&](const uint8_t* canvas) {
        return ScaleRows(
            width, height,
            [canvas, width](int32_t y, uint8_t* scratch) -> const uint8_t* {
                const uint8_t* in = canvas + static_cast<size_t>(width) * 4 * y;
                uint8_t* out = scratch;
                for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
                    out[0] = OverWhite(in[0], in[3]);
                    out[1] = OverWhite(in[1], in[3]);
                    out[2] = OverWhite(in[2], in[3]);
                }
                return scratch;
            },
            image);
    });
}

// A still picture into `image`: decoded whole at its size, or, `scaled`, by libwebp's rescaler
// straight at the size of `image` (it averages the rows as they are decoded, so the whole
// picture is never held; transparency is then scaled premultiplied).
int32_t DecodeStill(const uint8_t* data, size_t size, bool alpha, bool scaled,
                    ImageDescriptor* image) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return kBadWebp;
    if (scaled) {
        config.options.use_scaling = 1;
        config.options.scaled_width = image->width;
        config.options.scaled_height = image->height;
    }
    std::vector<uint8_t> rgba;
    WebPRGBABuffer& out = config.output.u.RGBA;
    config.output.is_external_memory = 1;
    const size_t rgbaStride = static_cast<size_t>(image->width) * 4;
    if (alpha) {
        try {
            rgba.resize(rgbaStride * static_cast<size_t>(image->height));
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        }
        config.output.colorspace = scaled ? MODE_rgbA : MODE_RGBA;
        out.rgba = rgba.data();
        out.stride = static_cast<int>(rgbaStride);
        out.size = rgba.size();
    } else {
        config.output.colorspace = MODE_RGB;
        out.rgba = image->pixels;
        out.stride = image->stride;
        out.size = static_cast<size_t>(image->stride) * static_cast<size_t>(image->height);
    }
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        return kNoMemory;
    if (status != VP8_STATUS_OK)
        return kBadWebp;
    if (!alpha)
        return kOk;
    if (!scaled) {
        Flatten(rgba.data(), image->width * 4, image);
        return kOk;
    }
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* in = rgba.data() + rgbaStride * static_cast<size_t>(y);
        uint8_t* row = px::Row(*image, y);
        for (int32_t x = 0; x < image->width; ++x, in += 4, row += 3)
            for (int c = 0; c < 3; ++c)
                row[c] = static_cast<uint8_t>(std::min(255, in[c] + 255 - in[3]));
    }
    return kOk;
}

int32_t SaveWebp(const io::Target& target, const ImageDescriptor* image, int32_t quality) {
    if (!px::IsUsable(image))
        return kBadImage;
    if (image->width > kMaxSide || image->height > kMaxSide)
        return kTooLarge;
    if (target.name == nullptr && target.descriptor < 0)
        return kCantCreate;
    quality = std::clamp(quality, 1, 100);
    const uint8_t* rgb = image->pixels;
    int stride = image->stride;
    std::vector<uint8_t> expanded;
    if (image->bitsPerPixel != 24) {
        stride = image->width * 3;
        try {
            expanded.resize(static_cast<size_t>(stride) * static_cast<size_t>(image->height));
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        }
        for (int32_t y = 0; y < image->height; ++y)
            px::RowToRgb(*image, y, expanded.data() + static_cast<size_t>(stride) * y);
        rgb = expanded.data();
    }
    uint8_t* output = nullptr;
    const size_t size =
        quality == 100 ? WebPEncodeLosslessRGB(rgb, image->width, image->height, stride, &output)
                       : WebPEncodeRGB(rgb, image->width, image->height, stride,
                                       static_cast<float>(quality), &output);
    if (size == 0) {
        WebPFree(output);
        return kNoMemory;
    }
    const int32_t written = codec::WriteWholeFile(target, output, size);
    WebPFree(output);
    return written;
}

// Reads the file whole and parses it.
int32_t Open(const char* fileName, io::FileBytes& file, Layout& layout) {
    if (const int32_t read = codec::ReadFileToLoad(fileName, file, kBadWebp); read != kOk)
        return read;
    return Parse(file.data(), file.size(), layout);
}

} // namespace

int32_t webpinfo(const char* fileName, InfoRecordPicture* info) {
    if (info == nullptr)
        return kBadImage;
    io::FileBytes file;
    Layout layout;
    if (const int32_t opened = Open(fileName, file, layout); opened != kOk)
        return opened;
    *info = layout.record;
    return kOk;
}

int32_t loadwebp(const char* fileName, ImageDescriptor* image) {
    if (image == nullptr)
        return kBadImage;
    io::FileBytes file;
    Layout layout;
    if (const int32_t opened = Open(fileName, file, layout); opened != kOk)
        return opened;
    if (!codec::MatchesInfo(image, layout.record.width, layout.record.height, 24))
        return kBadImage;
    if (layout.animated)
        return DecodeAnimated(file.data(), file.size(), image);
    return DecodeStill(file.data(), file.size(), layout.record.hasAlpha != 0, false, image);
}

int32_t loadwebppreview(const char* fileName, ImageDescriptor* image) {
    if (!px::IsUsable(image) || image->bitsPerPixel != 24)
        return kBadImage;
    io::FileBytes file;
    Layout layout;
    if (const int32_t opened = Open(fileName, file, layout); opened != kOk)
        return opened;
    if (layout.animated)
        return DecodeAnimatedScaled(file.data(), file.size(), layout.record.width,
                                    layout.record.height, image);
    return DecodeStill(file.data(), file.size(), layout.record.hasAlpha != 0, true, image);
}

int32_t savewebp(const char* fileName, const ImageDescriptor* image, int32_t quality) {
    return SaveWebp(io::Target::Named(fileName), image, quality);
}

int32_t savewebpfd(int descriptor, const ImageDescriptor* image, int32_t quality) {
    return SaveWebp(io::Target::Descriptor(descriptor), image, quality);
}

} // namespace imglib

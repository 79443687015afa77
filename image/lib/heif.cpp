// HEIF, HEIC and AVIF reading over libheif: the primary image, or one of its embedded
// thumbnails for a quick preview.
//
// The file is read whole by us and handed to libheif from memory, so no name reaches the
// library. Every picture loads as 24 bits: libheif converts YCbCr (and monochrome, which it
// does not tell apart before decoding) to R, G, B, 10- and 12-bit files to 8 bits, and applies
// the file's own crop, rotation and mirror, so the info's width and height are those of the
// picture as shown. No EXIF orientation is applied on top. Transparency is laid over white.
// Decoding is strict (libheif's strict_decoding): any error of libheif or its decoders makes the
// file invalid (kBadHeif), and so does a decoded picture whose size is not the declared one.
// Before anything is decoded the declared size is checked against what allocimage can take and
// against what the file's bytes can hold (see FileCanHold), and libheif is held to the same
// bound for every image it makes, a grid's output included (see MaxSide).

#include "image/lib/codec_support.h"
#include "image/lib/file_io.h"
#include "image/lib/imglib.h"
#include "image/lib/pixels.h"
#include "image/lib/taps.h"

#include <libheif/heif.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace imglib {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Picture = std::unique_ptr<heif_image, ImageRelease>;
using Options = std::unique_ptr<heif_decoding_options, OptionsFree>;

// libheif's failures as our codes: running out of memory is kNoMemory, everything else
// (including a file beyond libheif's security limits) an invalid file.
int32_t Code(const heif_error& error) {
    if (error.code == heif_error_Ok)
        return kOk;
    if (error.code == heif_error_Memory_allocation_error &&
        error.subcode != heif_suberror_Security_limit_exceeded)
        return kNoMemory;
    return kBadHeif;
}

// The largest buffer allocimage gives (2 GiB) and the longest side a 24-bit square of it has:
// libheif refuses any image, tile or thumbnail with a longer side before decoding it.
constexpr int64_t kMaxImageBytes = int64_t{1} << 31;
constexpr int kMaxSide = 26754; // floor(sqrt(2^31 / 3))

// How many pixels one byte of the file may stand for. Flat pictures compress best: encoders
// make a flat 8000 x 8000 AVIF of under 1 KB (about 65,000 pixels a byte). Four times that
// still refuses a small file that declares a picture of gigabytes before libheif allocates it.
constexpr int64_t kMaxPixelsPerByte = int64_t{1} << 18;

bool FileCanHold(int64_t width, int64_t height, size_t fileSize) {
    return width * height <= static_cast<int64_t>(fileSize) * kMaxPixelsPerByte;
}

// The side of the largest square picture libheif may make from a file of this size: no more
// than allocimage takes nor than the file can hold. libheif checks it against every image it
// is to allocate, a grid's output (which no handle shows before decoding) included.
int MaxSide(size_t fileSize) {
    const double pixels = std::min(static_cast<double>(kMaxSide) * kMaxSide,
                                   static_cast<double>(fileSize) * kMaxPixelsPerByte);
    return std::max(1, static_cast<int>(std::sqrt(pixels)));
}

// A picture we can allocate and that the file can hold; its size as shown.
bool IsAcceptable(const heif_image_handle* handle, size_t fileSize) {
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0)
        return false;
    const int32_t stride = RowStride(width, 24);
    return stride > 0 && int64_t{stride} * height <= kMaxImageBytes &&
           FileCanHold(width, height, fileSize);
}

// A file read into memory and parsed by libheif (which reads it in place: `bytes` outlives
// the context), with its primary image's handle.
struct File {
    io::FileBytes bytes;
    Context context;
    Handle primary;
};

// The magic of every HEIF-family file: a box of type "ftyp" first. Anything else need not
// wake libheif.
bool LooksLikeHeif(const uint8_t* data, size_t size) {
    return size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0;
}

int32_t Open(const char* fileName, File& file) {
    if (const int32_t read = codec::ReadFileToLoad(fileName, file.bytes, kBadHeif); read != kOk)
        return read;
    if (!LooksLikeHeif(file.bytes.data(), file.bytes.size()))
        return kBadHeif;
    file.context.reset(heif_context_alloc());
    if (!file.context)
        return kNoMemory;
    heif_context_set_maximum_image_size_limit(file.context.get(), MaxSide(file.bytes.size()));
    if (const int32_t read = Code(heif_context_read_from_memory_without_copy(
            file.context.get(), file.bytes.data(), file.bytes.size(), nullptr));
        read != kOk)
        return read;
    heif_image_handle* primary = nullptr;
    const int32_t found = Code(heif_context_get_primary_image_handle(file.context.get(), &primary));
    file.primary.reset(primary);
    if (found != kOk)
        return found;
    return file.primary && IsAcceptable(file.primary.get(), file.bytes.size()) ? kOk : kBadHeif;
}

void FillInfo(const heif_image_handle* handle, int frames, InfoRecordPicture* info) {
    *info = InfoRecordPicture{};
    info->width = heif_image_handle_get_width(handle);
    info->height = heif_image_handle_get_height(handle);
    info->bitsPerPixel = 24;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
    info->channelBits = bits > 0 ? bits : 8;
    info->hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0 ? 1 : 0;
    info->frameCount = std::max(frames, 1);
}

// One channel of a pixel with straight (or premultiplied) alpha laid over white.
uint8_t OverWhite(int value, int alpha, bool premultiplied) {
    const int white = 255 - alpha;
    if (premultiplied)
        return static_cast<uint8_t>(std::min(255, value + white));
    return static_cast<uint8_t>((value * alpha + 255 * white + 127) / 255);
}

// The decoding options every decode uses: strict, 10- and 12-bit files brought to 8 bits.
Options StrictOptions() {
    Options options(heif_decoding_options_alloc());
    if (options) {
        options->convert_hdr_to_8bit = 1;
        options->strict_decoding = 1;
    }
    return options;
}

// A handle decoded strictly into 8-bit planes of R, G, B (and alpha) held by libheif, read a
// row at a time as R, G, B with transparency laid over white. Planes are asked for rather than
// interleaved rows: libheif converts to them without a further whole copy of the picture.
class DecodedPlanes {
public:
    int32_t Decode(const heif_image_handle* handle) {
        width_ = heif_image_handle_get_width(handle);
        height_ = heif_image_handle_get_height(handle);
        const Options options = StrictOptions();
        if (!options)
            return kNoMemory;
        const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
        heif_image* decoded = nullptr;
        const int32_t result = Code(heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                                      heif_chroma_444, options.get()));
        picture_.reset(decoded);
        if (result != kOk)
            return result;
        if (!picture_)
            return kBadHeif;
        // What libheif made must be what the handle promised, in 8 bits a channel.
        const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B,
                                         heif_channel_Alpha};
        for (int c = 0; c < (alpha ? 4 : 3); ++c) {
            const heif_channel channel = channels[c];
            planes_[c] = heif_image_get_plane_readonly(picture_.get(), channel, &strides_[c]);
            bits_[c] = heif_image_get_bits_per_pixel_range(picture_.get(), channel);
            if (planes_[c] == nullptr || heif_image_get_width(picture_.get(), channel) != width_ ||
                heif_image_get_height(picture_.get(), channel) != height_ || bits_[c] < 8 ||
                bits_[c] > 16 || strides_[c] < width_ * (bits_[c] > 8 ? 2 : 1))
                return kBadHeif;
            wide_ = wide_ || bits_[c] > 8;
        }
        premultiplied_ = alpha && heif_image_is_premultiplied_alpha(picture_.get()) != 0;
        return kOk;
    }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Row y as R, G, B into out (3 bytes a pixel).
    void Row(int32_t y, uint8_t* out) const {
        if (wide_) {
            WideRow(y, out);
            return;
        }
        const auto row = [&](int c) {
            return planes_[c] + static_cast<ptrdiff_t>(y) * strides_[c];
        };
        const uint8_t* r = row(0);
        const uint8_t* g = row(1);
        const uint8_t* b = row(2);
        if (planes_[3] == nullptr) {
            for (int32_t x = 0; x < width_; ++x, out += 3) {
                out[0] = r[x];
                out[1] = g[x];
                out[2] = b[x];
            }
            return;
        }
        const uint8_t* a = row(3);
        for (int32_t x = 0; x < width_; ++x, out += 3) {
            out[0] = OverWhite(r[x], a[x], premultiplied_);
            out[1] = OverWhite(g[x], a[x], premultiplied_);
            out[2] = OverWhite(b[x], a[x], premultiplied_);
        }
    }

private:
    // A row of 9- to 16-bit samples (libheif converts only interleaved rows to 8 bits): each
    // keeps its top 8 bits.
    void WideRow(int32_t y, uint8_t* out) const {
        const auto sample = [&](int c, int32_t x) -> int {
            const uint8_t* row = planes_[c] + static_cast<ptrdiff_t>(y) * strides_[c];
            if (bits_[c] == 8)
                return row[x];
            uint16_t value = 0;
            std::memcpy(&value, row + 2 * static_cast<ptrdiff_t>(x), 2);
            return std::min(value >> (bits_[c] - 8), 255);
        };
        const bool alpha = planes_[3] != nullptr;
        for (int32_t x = 0; x < width_; ++x, out += 3) {
            const int a = alpha ? sample(3, x) : 255;
            for (int c = 0; c < 3; ++c)
                out[c] = alpha ? OverWhite(sample(c, x), a, premultiplied_)
                               : static_cast<uint8_t>(sample(c, x));
        }
    }

    Picture picture_;
    bool wide_ = false;
    int bits_[4] = {};
    int32_t width_ = 0;
    int32_t height_ = 0;
    const uint8_t* planes_[4] = {};
    int strides_[4] = {};
    bool premultiplied_ = false;
};

// Decodes the handle strictly into `image`, which must be allocated at the handle's size in
// 24 bits.
int32_t Decode(const heif_image_handle* handle, ImageDescriptor* image) {
    if (!codec::MatchesInfo(image, heif_image_handle_get_width(handle),
                            heif_image_handle_get_height(handle), 24))
        return kBadImage;
    DecodedPlanes decoded;
    if (const int32_t result = decoded.Decode(handle); result != kOk)
        return result;
    for (int32_t y = 0; y < decoded.Height(); ++y)
        decoded.Row(y, px::Row(*image, y));
    return kOk;
}

// Decodes the handle strictly and scales it into `image` (24 bits, of any size); only
// libheif holds the picture at its whole size.
int32_t DecodeScaled(const heif_image_handle* handle, ImageDescriptor* image) {
    if (!px::IsUsable(image) || image->bitsPerPixel != 24)
        return kBadImage;
    DecodedPlanes decoded;
    if (const int32_t result = decoded.Decode(handle); result != kOk)
        return result;
    return ScaleRows(
        decoded.Width(), decoded.Height(),
        [&decoded](int32_t y, uint8_t* scratch) -> const uint8_t* {
            decoded.Row(y, scratch);
            return scratch;
        },
        image);
}

// Decodes the handle strictly in its own colour space, which costs no conversion, and drops
// the pixels: a damaged picture fails here as its whole load would.
int32_t Prove(const heif_image_handle* handle) {
    const Options options = StrictOptions();
    if (!options)
        return kNoMemory;
    heif_image* decoded = nullptr;
    const int32_t result = Code(heif_decode_image(handle, &decoded, heif_colorspace_undefined,
                                                  heif_chroma_undefined, options.get()));
    const Picture picture(decoded);
    if (result != kOk)
        return result;
    if (!picture ||
        heif_image_get_primary_width(picture.get()) != heif_image_handle_get_width(handle) ||
        heif_image_get_primary_height(picture.get()) != heif_image_handle_get_height(handle))
        return kBadHeif;
    return kOk;
}

// The largest thumbnail of the primary image of at least minWidth x minHeight (by its size
// as shown), or none.
Handle FindThumbnail(const File& file, int32_t minWidth, int32_t minHeight) {
    const int count = heif_image_handle_get_number_of_thumbnails(file.primary.get());
    if (count <= 0)
        return nullptr;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed =
        heif_image_handle_get_list_of_thumbnail_IDs(file.primary.get(), ids.data(), count);
    Handle best;
    int64_t bestPixels = 0;
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* raw = nullptr;
        const int32_t got = Code(heif_image_handle_get_thumbnail(file.primary.get(), ids[i], &raw));
        Handle thumbnail(raw);
        if (got != kOk || !thumbnail || !IsAcceptable(thumbnail.get(), file.bytes.size()))
            continue;
        const int width = heif_image_handle_get_width(thumbnail.get());
        const int height = heif_image_handle_get_height(thumbnail.get());
        const int64_t pixels = int64_t{width} * height;
        if (width >= minWidth && height >= minHeight && pixels > bestPixels) {
            bestPixels = pixels;
            best = std::move(thumbnail);
        }
    }
    return best;
}

// Keeps the calling thread on the one CPU it runs on while it lives, then gives back the
// CPUs it had. dav1d, libheif's AV1 decoder, starts a thread for each CPU its caller may run
// on, each with working memory of its own (about 17 MB for a 12-megapixel picture), and
// libheif 1.15 has no setting for their number; a preview decoded on one thread stays small
// however many CPUs the machine has. Nothing changes when the CPUs cannot be read or set.
class OneCpu {
public:
    OneCpu() {
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            return;
        const int cpu = sched_getcpu();
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &saved_))
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        narrowed_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCpu() {
        if (narrowed_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

private:
    cpu_set_t saved_{};
    bool narrowed_ = false;
};

} // namespace

int32_t heifinfo(const char* fileName, InfoRecordPicture* info) {
    if (info == nullptr)
        return kBadImage;
    File file;
    if (const int32_t opened = Open(fileName, file); opened != kOk)
        return opened;
    FillInfo(file.primary.get(), heif_context_get_number_of_top_level_images(file.context.get()),
             info);
    return kOk;
}

int32_t loadheif(const char* fileName, ImageDescriptor* image) {
    if (image == nullptr)
        return kBadImage;
    File file;
    if (const int32_t opened = Open(fileName, file); opened != kOk)
        return opened;
    return Decode(file.primary.get(), image);
}

int32_t loadheifpreview(const char* fileName, ImageDescriptor* image, int32_t prove) {
    if (!px::IsUsable(image) || image->bitsPerPixel != 24)
        return kBadImage;
    File file;
    if (const int32_t opened = Open(fileName, file); opened != kOk)
        return opened;
    const OneCpu oneCpu;
    const Handle thumbnail = FindThumbnail(file, image->width, image->height);
    if (!thumbnail)
        return DecodeScaled(file.primary.get(), image);
    if (prove != 0)
        if (const int32_t proved = Prove(file.primary.get()); proved != kOk)
            return proved;
    return DecodeScaled(thumbnail.get(), image);
}

} // namespace imglib

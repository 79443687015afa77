// JPEG reading and writing over libjpeg-turbo.
//
// Gray JPEGs load as 8 bits with a gray palette, all others as 24 bits: YCbCr and RGB decode
// straight into the image's rows; CMYK and YCCK are decoded as CMYK and turned into RGB.
// A file is invalid (kBadJpg) on a fatal libjpeg error, on a warning of missing or broken
// image data (a file cut short, a damaged scan: libjpeg would fill in gray), when the data
// after its header is too short to code the blocks its header declares, and when it is
// arithmetic-coded (see DataCanHold).
// A picture is turned upright as its EXIF orientation tag says (all eight values): the info
// routines report the size of the turned picture, and the loads give its pixels.

#include "image/lib/jpeg.h"

#include "image/lib/codec_support.h"
#include "image/lib/exif.h"
#include "image/lib/jpeg_adapter.h"
#include "image/lib/pixels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace imglib {

namespace {

using jpeg::Compressor;
using jpeg::Decompressor;

bool IsScale(int32_t scaleDenom) {
    return scaleDenom == 1 || scaleDenom == 2 || scaleDenom == 4 || scaleDenom == 8;
}

// What the header says, at the requested scale.
struct Header {
    int32_t width = 0; // as stored, before the turn
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t orientation = 1; // EXIF: 1 to 8
};

// Orientations 5 to 8 swap width and height.
bool SwapsSides(int32_t orientation) {
    return orientation >= 5;
}

// The orientation tag of the first APP1 segment holding EXIF data; 1 when none.
int32_t OrientationOf(const jpeg_decompress_struct& info) {
    static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length > sizeof kExif &&
            std::memcmp(m->data, kExif, sizeof kExif) == 0)
            return exif::OrientationOfBlock(m->data + sizeof kExif, m->data_length - sizeof kExif);
    }
    return 1;
}

// Copies `stored` into `upright` turned as the EXIF orientation says. Both are 8 or 24 bits;
// `upright` has the turned size. Each source row goes to a row or a column of the result:
// its first pixel's place and the step between its pixels follow from the orientation.
void Orient(const ImageDescriptor& stored, ImageDescriptor& upright, int32_t orientation) {
    const ptrdiff_t bytes = stored.bitsPerPixel / 8;
    const int32_t w = stored.width;
    const int32_t h = stored.height;
    const auto at = [&](int32_t x, int32_t y) { return px::Row(upright, y) + x * bytes; };
    const ptrdiff_t stride = upright.stride;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = nullptr;
        ptrdiff_t step = bytes;
        switch (orientation) {
        case 2: // mirrored left to right
            d = at(w - 1, y);
            step = -bytes;
            break;
        case 3: // turned half round
            d = at(w - 1, h - 1 - y);
            step = -bytes;
            break;
        case 4: // mirrored top to bottom
            d = at(0, h - 1 - y);
            break;
        case 5: // mirrored along the main diagonal
            d = at(y, 0);
            step = stride;
            break;
        case 6: // to be turned a quarter clockwise
            d = at(h - 1 - y, 0);
            step = stride;
            break;
        case 7: // mirrored along the other diagonal
            d = at(h - 1 - y, w - 1);
            step = -stride;
            break;
        case 8: // to be turned a quarter anticlockwise
            d = at(y, w - 1);
            step = -stride;
            break;
        default:
            d = at(0, y);
        }
        const uint8_t* s = px::Row(stored, y);
        for (int32_t x = 0; x < w; ++x, s += bytes, d += step)
            std::memcpy(d, s, static_cast<size_t>(bytes));
    }
}

// Reads the header and chooses the output colour space. Runs under the caller's setjmp.
bool ReadHeader(Decompressor& d, int32_t scaleDenom, Header& header) {
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    switch (d.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d.info.out_color_space = JCS_GRAYSCALE;
        header.bitsPerPixel = 8;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        d.info.out_color_space = JCS_RGB;
        header.bitsPerPixel = 24;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.info.out_color_space = JCS_CMYK;
        header.bitsPerPixel = 24;
        break;
    default:
        return false;
    }
    d.info.scale_num = 1;
    d.info.scale_denom = static_cast<unsigned int>(scaleDenom);
    jpeg_calc_output_dimensions(&d.info);
    if (d.info.output_width == 0 || d.info.output_height == 0 ||
        d.info.output_width > static_cast<JDIMENSION>(std::numeric_limits<int32_t>::max()) ||
        d.info.output_height > static_cast<JDIMENSION>(std::numeric_limits<int32_t>::max()))
        return false;
    header.width = static_cast<int32_t>(d.info.output_width);
    header.height = static_cast<int32_t>(d.info.output_height);
    header.orientation = OrientationOf(d.info);
    return true;
}

// CMYK as libjpeg decodes it into R, G, B. Files with an Adobe marker (the common case)
// store the inks inverted.
void CmykToRgb(const uint8_t* cmyk, uint8_t* rgb, int32_t width, bool inverted) {
    for (int32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int c = inverted ? cmyk[0] : 255 - cmyk[0];
        const int m = inverted ? cmyk[1] : 255 - cmyk[1];
        const int y = inverted ? cmyk[2] : 255 - cmyk[2];
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        rgb[0] = static_cast<uint8_t>((c * k + 127) / 255);
        rgb[1] = static_cast<uint8_t>((m * k + 127) / 255);
        rgb[2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
}

// Whether the data after the first scan's header can code every block of the frame. Huffman
// codes are at least a bit long: a sequential scan codes each block of its components with a
// DC code and an end of block (2 bits at least), and a progressive file codes each block's DC
// in a first DC scan (1 bit at least; runs of empty blocks are coded cheaply only in AC scans).
// Arithmetic coding has no such floor: its decoder reads zeros past the end of the data and a
// few bytes stand for any number of blocks (a flat 4000 x 4000 image takes a few dozen, a
// header with an empty scan gives billions of pixels), so no length bounds it and its files
// are refused.
bool DataCanHold(const jpeg_decompress_struct& info, int64_t dataBytes) {
    if (info.arith_code)
        return false;
    int64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks += int64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    const int64_t bitsPerBlock = info.progressive_mode ? 1 : 2;
    return blocks * bitsPerBlock <= dataBytes * 8;
}

// The start of image marker; anything else is no JPEG, and libjpeg need not be woken.
bool LooksLikeJpeg(const uint8_t* data, size_t size) {
    return size >= 4 && data[0] == 0xFF && data[1] == 0xD8;
}

// The info routine first reads only this much: headers (with their metadata) rarely need more.
constexpr size_t kHeadBytes = 256 * 1024;

// Buffers of one decode, owned by the caller of the setjmp frame so that a longjmp skips no
// destructor.
struct DecodeBuffers {
    DecodeBuffers() = default;
    DecodeBuffers(const DecodeBuffers&) = delete;
    DecodeBuffers& operator=(const DecodeBuffers&) = delete;
    ~DecodeBuffers() { freeimage(&stored); }

    std::vector<JSAMPROW> rows;
    std::vector<uint8_t> cmykRow;
    ImageDescriptor stored{}; // the picture as stored, when it is to be turned
};

// Decodes `bytes`: fills `info` when given; decodes into `image` when given, which must match
// the header. The only function here that calls setjmp.
int32_t RunDecode(Decompressor& d, const uint8_t* data, size_t size, int64_t fileSize,
                  int32_t scaleDenom, InfoRecordJpg* info, ImageDescriptor* image,
                  DecodeBuffers& buffers) {
    if (setjmp(d.errors.jump) != 0)
        return kBadJpg;
    d.SetSource(data, size);
    Header header;
    if (!ReadHeader(d, scaleDenom, header))
        return kBadJpg;
    // The header ends with the first scan's: the rest of the file is all the data there is.
    const auto headerBytes = static_cast<int64_t>(size - d.info.src->bytes_in_buffer);
    if (!DataCanHold(d.info, fileSize - headerBytes))
        return kBadJpg;
    if (info != nullptr) {
        *info = InfoRecordJpg{};
        info->fileSize =
            static_cast<int32_t>(std::min<int64_t>(fileSize, std::numeric_limits<int32_t>::max()));
        const bool swap = SwapsSides(header.orientation);
        info->width = swap ? header.height : header.width;
        info->height = swap ? header.width : header.height;
        info->components = d.info.num_components;
        info->progressive = d.info.progressive_mode ? 1 : 0;
        info->bitsPerPixel = header.bitsPerPixel;
    }
    if (image == nullptr)
        return kOk;
    const bool swap = SwapsSides(header.orientation);
    if (!codec::MatchesInfo(image, swap ? header.height : header.width,
                            swap ? header.width : header.height, header.bitsPerPixel))
        return kBadImage;
    // A picture to be turned is decoded apart first.
    ImageDescriptor* target = image;
    if (header.orientation != 1) {
        const int32_t allocated =
            allocimage(&buffers.stored, header.width, header.height, header.bitsPerPixel);
        if (allocated != kOk)
            return allocated;
        target = &buffers.stored;
    }

    // libjpeg makes up the pixels that damaged or missing data should give: any such warning
    // fails the load, as early as it comes (a file of several scans is read whole here).
    jpeg_start_decompress(&d.info);
    if (d.errors.damage != 0)
        return kBadJpg;
    const auto height = static_cast<JDIMENSION>(header.height);
    if (d.info.out_color_space == JCS_CMYK) {
        buffers.cmykRow.resize(static_cast<size_t>(header.width) * 4);
        JSAMPROW row = buffers.cmykRow.data();
        const bool inverted = d.info.saw_Adobe_marker != 0;
        while (d.info.output_scanline < height) {
            const JDIMENSION y = d.info.output_scanline;
            if (jpeg_read_scanlines(&d.info, &row, 1) != 1 || d.errors.damage != 0)
                return kBadJpg;
            CmykToRgb(row, px::Row(*target, static_cast<int32_t>(y)), header.width, inverted);
        }
    } else {
        // libjpeg writes the decoded rows straight into the image.
        buffers.rows.resize(height);
        for (JDIMENSION y = 0; y < height; ++y)
            buffers.rows[y] = px::Row(*target, static_cast<int32_t>(y));
        while (d.info.output_scanline < height) {
            const JDIMENSION y = d.info.output_scanline;
            if (jpeg_read_scanlines(&d.info, &buffers.rows[y], height - y) == 0 ||
                d.errors.damage != 0)
                return kBadJpg;
        }
        if (header.bitsPerPixel == 8)
            codec::SetGrayPalette(image);
    }
    jpeg_finish_decompress(&d.info); // reads on to the end marker
    if (d.errors.damage != 0)
        return kBadJpg;
    if (target != image)
        Orient(*target, *image, header.orientation);
    return kOk;
}

int32_t Decode(const char* fileName, int32_t scaleDenom, InfoRecordJpg* info,
               ImageDescriptor* image) {
    if (!IsScale(scaleDenom) || (info == nullptr && image == nullptr))
        return kBadImage;
    DecodeBuffers buffers;
    if (image == nullptr) {
        std::vector<uint8_t> head;
        int64_t fileSize = 0;
        const int32_t read = io::ReadFileHead(fileName, kHeadBytes, head, fileSize);
        if (read != kOk)
            return read;
        if (!LooksLikeJpeg(head.data(), head.size()))
            return kBadJpg;
        Decompressor d(static_cast<long>(codec::kMaxDecoderScratch));
        const int32_t result =
            RunDecode(d, head.data(), head.size(), fileSize, scaleDenom, info, image, buffers);
        // A header that reaches past the part read is read again from the whole file. (A
        // header cut short never parses: past the end libjpeg sees only end markers, never the
        // start of a scan.)
        if (result == kOk || static_cast<int64_t>(head.size()) == fileSize)
            return result;
    }
    io::FileBytes bytes;
    const int32_t read = io::ReadFile(fileName, bytes);
    if (read != kOk)
        return read;
    if (!LooksLikeJpeg(bytes.data(), bytes.size()))
        return kBadJpg;
    Decompressor d(static_cast<long>(codec::kMaxDecoderScratch));
    return RunDecode(d, bytes.data(), bytes.size(), static_cast<int64_t>(bytes.size()), scaleDenom,
                     info, image, buffers);
}

// How the image's pixels go to the encoder.
enum class Feed {
    Rgb,      // 24-bit rows as they are
    Gray,     // 8-bit rows whose palette is the identity gray ramp, as they are
    GrayLook, // 8-bit rows through a neutral (gray) palette
    Expand,   // paletted rows through the palette to R, G, B
};

Feed ChooseFeed(const ImageDescriptor& image) {
    if (image.bitsPerPixel == 24)
        return Feed::Rgb;
    if (image.bitsPerPixel != 8)
        return Feed::Expand;
    bool identity = true;
    for (int i = 0; i < 256; ++i) {
        const Rgb& c = image.palette[i];
        if (c.red != c.green || c.green != c.blue)
            return Feed::Expand;
        identity = identity && c.red == i;
    }
    return identity ? Feed::Gray : Feed::GrayLook;
}

// The largest payload of one APP segment: its length field counts itself.
constexpr size_t kMaxSegmentPayload = 65533;

// An APP1 payload to write after the JFIF header, or none.
struct App1 {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

int32_t RunEncode(Compressor& c, const ImageDescriptor& image, int32_t quality, Feed feed,
                  App1 app1, std::vector<uint8_t>& scratch) {
    if (setjmp(c.errors.jump) != 0)
        return kBadImage;
    const bool gray = feed == Feed::Gray || feed == Feed::GrayLook;
    c.info.image_width = static_cast<JDIMENSION>(image.width);
    c.info.image_height = static_cast<JDIMENSION>(image.height);
    c.info.input_components = gray ? 1 : 3;
    c.info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    jpeg_start_compress(&c.info, TRUE);
    if (app1.data != nullptr && app1.size > 0)
        jpeg_write_marker(&c.info, JPEG_APP0 + 1, app1.data, static_cast<unsigned int>(app1.size));
    const auto width = static_cast<size_t>(image.width);
    scratch.resize(width * 3);
    while (c.info.next_scanline < c.info.image_height) {
        const auto y = static_cast<int32_t>(c.info.next_scanline);
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<uint8_t*>(px::Row(image, y));
        if (feed == Feed::GrayLook) {
            for (size_t x = 0; x < width; ++x)
                scratch[x] = image.palette[row[x]].red;
            row = scratch.data();
        } else if (feed == Feed::Expand) {
            px::RowToRgb(image, y, scratch.data());
            row = scratch.data();
        }
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return kOk;
}

} // namespace

int32_t jpeginfo(const char* fileName, InfoRecordJpg* info) {
    return info == nullptr ? kBadImage : Decode(fileName, 1, info, nullptr);
}

int32_t loadjpg(const char* fileName, ImageDescriptor* image) {
    return image == nullptr ? kBadImage : Decode(fileName, 1, nullptr, image);
}

int32_t jpeginfoscaled(const char* fileName, InfoRecordJpg* info, int32_t scaleDenom) {
    return info == nullptr ? kBadImage : Decode(fileName, scaleDenom, info, nullptr);
}

int32_t loadjpgscaled(const char* fileName, ImageDescriptor* image, int32_t scaleDenom) {
    return image == nullptr ? kBadImage : Decode(fileName, scaleDenom, nullptr, image);
}

namespace {

// Encodes the image into c's memory buffer.
int32_t EncodeJpg(Compressor& c, const ImageDescriptor* image, int32_t quality, App1 app1) {
    if (!px::IsUsable(image) || app1.size > kMaxSegmentPayload)
        return kBadImage;
    std::vector<uint8_t> scratch;
    return RunEncode(c, *image, std::clamp(quality, 1, 100), ChooseFeed(*image), app1, scratch);
}

int32_t SaveJpg(const io::Target& target, const ImageDescriptor* image, int32_t quality,
                App1 app1 = {}) {
    if (!px::IsUsable(image) || app1.size > kMaxSegmentPayload)
        return kBadImage;
    if (target.name == nullptr && target.descriptor < 0)
        return kCantCreate;
    Compressor c;
    const int32_t encoded = EncodeJpg(c, image, quality, app1);
    if (encoded != kOk)
        return encoded;
    return codec::WriteWholeFile(target, c.buffer, c.size);
}

} // namespace

int32_t savejpg(const char* fileName, const ImageDescriptor* image, int32_t quality) {
    return SaveJpg(io::Target::Named(fileName), image, quality);
}

int32_t savejpgfd(int descriptor, const ImageDescriptor* image, int32_t quality) {
    return SaveJpg(io::Target::Descriptor(descriptor), image, quality);
}

int32_t savejpgapp1fd(int descriptor, const ImageDescriptor* image, int32_t quality,
                      const uint8_t* app1, size_t app1Size) {
    return SaveJpg(io::Target::Descriptor(descriptor), image, quality,
                   App1{app1Size > 0 ? app1 : nullptr, app1 != nullptr ? app1Size : 0});
}

int32_t savejpgmem(const ImageDescriptor* image, int32_t quality, std::vector<uint8_t>& out) {
    out.clear();
    Compressor c;
    const int32_t encoded = EncodeJpg(c, image, quality, {});
    if (encoded != kOk)
        return encoded;
    out.assign(c.buffer, c.buffer + c.size);
    return kOk;
}

} // namespace imglib

// GIF reading and writing over giflib; the first image's pixel data is decoded here (LzwRows),
// faster than giflib's line reader and stricter about broken codes.
//
// Only the first image of a file counts; the ones after it are never decoded (the info routine
// counts them by skipping their raw data blocks). The image is the logical screen, grown when
// the first image reaches past it, with the first image at its place and the rest filled with
// its transparent colour index when it has one, else with the screen's background index.
// Depth follows the colour table (local before global): 2 colours give 1 bit, up to 16 give 4,
// more give 8; a file without any table loads as 8 bits with a gray ramp. A file whose first
// image's data ends or breaks before its last row is invalid (kBadGif), and so is one whose
// screen holds more pixels than the data after the first image descriptor could code.

#include "image/lib/codec_support.h"
#include "image/lib/file_io.h"
#include "image/lib/imglib.h"
#include "image/lib/pixels.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace imglib {

namespace {

// giflib reads through this: a short read is an error to giflib, so the end of the data is
// reported, never filled with zeros.
struct MemoryInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    if (count <= 0 || input->position >= input->size)
        return 0;
    const size_t available = input->size - input->position;
    const size_t n = std::min(available, static_cast<size_t>(count));
    std::memcpy(out, input->data + input->position, n);
    input->position += n;
    return static_cast<int>(n);
}

// giflib writes through this into a growing buffer.
int WriteMemory(GifFileType* gif, const GifByteType* data, int count) {
    auto* output = static_cast<std::vector<uint8_t>*>(gif->UserData);
    if (count > 0)
        output->insert(output->end(), data, data + count);
    return count;
}

class Decoder {
public:
    explicit Decoder(MemoryInput& input) {
        int error = 0;
        gif_ = DGifOpen(&input, &ReadMemory, &error);
    }
    ~Decoder() {
        if (gif_ != nullptr) {
            int error = 0;
            DGifCloseFile(gif_, &error);
        }
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    GifFileType* get() const { return gif_; }

private:
    GifFileType* gif_ = nullptr;
};

// What the file says about the image we load.
struct Layout {
    int32_t width = 0; // of the loaded image (the screen grown to hold the first image)
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t colors = 0;
    int32_t fillIndex = 0;
    int32_t transparentIndex = -1;
    bool interlaced = false;
    int32_t left = 0; // the first image on the screen
    int32_t top = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    const ColorMapObject* colorMap = nullptr; // null: none in the file
};

int32_t DepthForColors(int32_t colors) {
    if (colors <= 2)
        return 1;
    return colors <= 16 ? 4 : 8;
}

// Reads the rest of a chain of sub-blocks (code or extension data) whose first is `block`,
// with `next` (DGifGetCodeNext or DGifGetExtensionNext); false on a read error.
bool SkipSubBlocks(GifFileType* gif, GifByteType* block, int (*next)(GifFileType*, GifByteType**)) {
    while (block != nullptr) {
        if (next(gif, &block) != GIF_OK)
            return false;
    }
    return true;
}

// Reads one extension record with all its sub-blocks. The transparent index of a graphic
// control extension goes to `transparentIndex` unless that is null. False on a read error.
bool ReadExtension(GifFileType* gif, int32_t* transparentIndex) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    if (transparentIndex != nullptr && code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            *transparentIndex = control.TransparentColor;
    }
    return SkipSubBlocks(gif, block, DGifGetExtensionNext);
}

// Reads up to and including the first image descriptor; false when the file holds none.
bool ReadFirstImageDescriptor(GifFileType* gif, Layout& layout) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return false;
        if (type == TERMINATE_RECORD_TYPE)
            return false;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif, &layout.transparentIndex))
                return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return false;
        if (DGifGetImageDesc(gif) != GIF_OK)
            return false;
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
            return false;
        layout.left = desc.Left;
        layout.top = desc.Top;
        layout.frameWidth = desc.Width;
        layout.frameHeight = desc.Height;
        layout.interlaced = desc.Interlace;
        layout.width = std::max(gif->SWidth, desc.Left + desc.Width);
        layout.height = std::max(gif->SHeight, desc.Top + desc.Height);
        layout.colorMap = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        layout.colors = layout.colorMap != nullptr ? layout.colorMap->ColorCount : 256;
        layout.bitsPerPixel = layout.colorMap != nullptr ? DepthForColors(layout.colors) : 8;
        const int32_t paletteSize = 1 << layout.bitsPerPixel;
        const int32_t fill =
            layout.transparentIndex >= 0 ? layout.transparentIndex : gif->SBackGroundColor;
        layout.fillIndex = (fill >= 0 && fill < paletteSize) ? fill : 0;
        return true;
    }
}

// giflib keeps a small record (and a copy of any local colour table) of every image
// descriptor it reads, so counting stops here.
constexpr int32_t kMaxCountedImages = 10000;

// Counts the images, the first included (its descriptor was just read), by skipping their raw
// data; at most kMaxCountedImages.
int32_t CountImages(GifFileType* gif) {
    int32_t count = 1;
    bool inImage = true;
    while (count < kMaxCountedImages) {
        if (inImage) {
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
                return count;
            if (!SkipSubBlocks(gif, block, DGifGetCodeNext))
                return count;
            inImage = false;
        }
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE)
            return count;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif, nullptr))
                return count;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK)
                return count;
            ++count;
            inImage = true;
        } else {
            return count;
        }
    }
    return count;
}

void SetPalette(ImageDescriptor& image, const ColorMapObject* map) {
    if (map == nullptr) {
        codec::SetGrayPalette(&image);
        return;
    }
    for (int32_t i = 0; i < image.paletteSize; ++i) {
        if (i < map->ColorCount)
            image.palette[i] = Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
        else
            image.palette[i] = Rgb{};
    }
}

// The LZW decoding of one image's data (its sub-blocks joined), row by row. giflib makes up
// pixels for some broken codes; this refuses them: a code past the table, a first code after
// a clear that is no pixel, a code size outside the format's 2 to 8, and the end code or the
// end of the data before the last pixel all fail. Pixels coded past the image's last one are
// dropped.
class LzwRows {
public:
    LzwRows(const uint8_t* data, size_t size, int codeSize)
        : data_(data), size_(size), codeSize_(codeSize),
          clear_(codeSize >= 2 && codeSize <= 8 ? 1 << codeSize : 0) {
        for (int32_t i = 0; i < clear_ && i < kTableSize; ++i) {
            prefix_[i] = 0;
            suffix_[i] = static_cast<uint8_t>(i);
            length_[i] = 1;
        }
        Clear();
    }

    bool Usable() const { return clear_ != 0; }

    // The next `width` pixels; false when the data cannot give them.
    bool Next(uint8_t* row, int32_t width) {
        int32_t x = 0;
        while (x < width) {
            if (pendingAt_ < pendingLength_) {
                const int32_t n = std::min(width - x, pendingLength_ - pendingAt_);
                std::memcpy(row + x, string_ + pendingAt_, static_cast<size_t>(n));
                x += n;
                pendingAt_ += n;
                continue;
            }
            int32_t code = 0;
            if (!ReadCode(code))
                return false;
            if (code == clear_) {
                Clear();
                continue;
            }
            if (code == clear_ + 1)
                return false;
            if (previous_ < 0) {
                if (code > clear_)
                    return false;
                row[x++] = static_cast<uint8_t>(code);
                previous_ = code;
                continue;
            }
            if (code > next_)
                return false;
            // A string that fits the row is written straight into it, else it waits in string_.
            const int32_t length = code < next_ ? length_[code] : length_[previous_] + 1;
            uint8_t* out = length <= width - x ? row + x : string_;
            if (code < next_) {
                Spell(code, out);
            } else {
                // The code being defined: the previous string and its own first pixel.
                Spell(previous_, out);
                out[length - 1] = out[0];
            }
            if (next_ < kTableSize) {
                prefix_[next_] = static_cast<uint16_t>(previous_);
                suffix_[next_] = out[0];
                length_[next_] = static_cast<uint16_t>(length_[previous_] + 1);
                ++next_;
                if (next_ == (1 << bits_) && bits_ < kMaxBits)
                    ++bits_;
            }
            previous_ = code;
            if (out == string_) {
                pendingAt_ = 0;
                pendingLength_ = length;
            } else {
                x += length;
            }
        }
        return true;
    }

private:
    static constexpr int32_t kMaxBits = 12;
    static constexpr int32_t kTableSize = 1 << kMaxBits;

    void Clear() {
        bits_ = codeSize_ + 1;
        next_ = clear_ + 2;
        previous_ = -1;
    }

    bool ReadCode(int32_t& code) {
        while (bitCount_ < bits_) {
            if (at_ >= size_)
                return false;
            buffer_ |= uint32_t{data_[at_++]} << bitCount_;
            bitCount_ += 8;
        }
        code = static_cast<int32_t>(buffer_ & ((1u << bits_) - 1));
        buffer_ >>= bits_;
        bitCount_ -= bits_;
        return true;
    }

    // Writes the string of a defined code to out (its length_ bytes), last pixel first.
    void Spell(int32_t code, uint8_t* out) const {
        for (int32_t i = length_[code]; i > 0; --i) {
            out[i - 1] = suffix_[code];
            code = prefix_[code];
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    uint32_t buffer_ = 0;
    int32_t bitCount_ = 0;
    int32_t codeSize_;
    int32_t clear_;
    int32_t bits_ = 0;
    int32_t next_ = 0;
    int32_t previous_ = -1;
    uint16_t prefix_[kTableSize] = {};
    uint8_t suffix_[kTableSize] = {};
    uint16_t length_[kTableSize] = {};
    uint8_t string_[kTableSize + 1] = {};
    int32_t pendingAt_ = 0;
    int32_t pendingLength_ = 0;
};

// The one-pixel strings of LzwWhole, with room for a 16-byte read from any of them.
constexpr std::array<uint8_t, 256 + 16> kPixels = [] {
    std::array<uint8_t, 256 + 16> pixels{};
    for (size_t i = 0; i < 256; ++i)
        pixels[i] = static_cast<uint8_t>(i);
    return pixels;
}();

// The LZW decoding of a whole code stream into one run of `n` bytes, for 8-bit images: the
// pixels go straight into the image's memory. Each table entry points at its string: a
// one-pixel code into kPixels, any other into the output already written (a code's string is
// the previous code's string and one pixel more, and those lie side by side there), so every
// code is one short copy and one test, not a walk down a chain of prefixes. A length of 0
// marks the codes that are no string yet: clear, end and those not defined since the clear.
// It refuses exactly what LzwRows refuses, and also drops pixels coded past the last.
class LzwWhole {
public:
    LzwWhole(const uint8_t* data, size_t size, int codeSize)
        : data_(data), size_(size), codeSize_(static_cast<uint32_t>(codeSize)),
          clear_(codeSize >= 2 && codeSize <= 8 ? 1u << codeSize : 0) {
        for (uint32_t i = 0; i < clear_; ++i) {
            string_[i] = kPixels.data() + i;
            length_[i] = 1;
        }
    }

    bool Usable() const { return clear_ != 0; }

    // Fills out[0, n); false when the data cannot give n pixels.
    bool Decode(uint8_t* out, size_t n) {
        const uint32_t clear = clear_;
        uint32_t bits = codeSize_ + 1;
        uint32_t next = clear + 2;
        size_t previousAt = 0;     // where the previous code's string starts in out
        uint32_t previousSize = 0; // its length; 0: no code since the last clear
        size_t at = 0;
        while (at < n) {
            if (!Refill(bits))
                return false;
            const auto code = static_cast<uint32_t>(buffer_ & ((uint64_t{1} << bits) - 1));
            buffer_ >>= bits;
            count_ -= bits;
            uint32_t size = length_[code];
            const uint8_t* from = string_[code];
            bool defining = false; // the code being defined
            if (size == 0) {
                if (code == clear) {
                    std::fill(length_ + clear + 2, length_ + next, uint16_t{0});
                    bits = codeSize_ + 1;
                    next = clear + 2;
                    previousSize = 0;
                    continue;
                }
                // The end code, a code past the table, or the code being defined with no
                // code before it since the clear: no pixels the file really holds.
                if (code != next || previousSize == 0)
                    return false;
                // The code being defined: the previous string, which ends where this one
                // starts, and its own first pixel.
                size = previousSize + 1;
                from = out + previousAt;
                defining = true;
            }
            // The entry `next` becomes the previous string and this one's first pixel (it is
            // written below); nothing when there is no previous string or the table is full.
            // Slot kTableSize takes the write then, as no code reaches it.
            const uint32_t defines = previousSize != 0 && next < kTableSize ? 1 : 0;
            string_[next] = out + previousAt;
            length_[next] = static_cast<uint16_t>((previousSize + 1) * defines);
            next += defines;
            if (next == (1u << bits) && bits < kMaxBits)
                ++bits;
            // The bytes that come from elsewhere: all but the last pixel of the code being
            // defined, which repeats its first.
            const size_t room = n - at;
            const size_t copied = std::min<size_t>(defining ? size - 1 : size, room);
            Copy(from, out + at, copied, room);
            if (defining && size <= room)
                out[at + size - 1] = out[previousAt];
            previousAt = at;
            previousSize = size;
            at += std::min<size_t>(size, room);
        }
        return true;
    }

private:
    static constexpr uint32_t kMaxBits = 12;
    static constexpr uint32_t kTableSize = 1u << kMaxBits;

    // At least `bits` bits into the buffer: eight bytes at a time while they last.
    bool Refill(uint32_t bits) {
        if (size_ - at_ >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, data_ + at_, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            buffer_ |= word << count_;
            at_ += (63 - count_) >> 3;
            count_ |= 56;
            return true;
        }
        while (count_ < bits && at_ < size_) {
            buffer_ |= uint64_t{data_[at_++]} << count_;
            count_ += 8;
        }
        return count_ >= bits;
    }

    // Copies `size` bytes from `from` to `to`; `from` ends no later than `to` starts, or lies
    // in kPixels. With `room` bytes from `to`, whole 16-byte pieces are moved: the bytes past
    // the string are written again by the strings after it, and the bytes read past its end
    // are never kept.
    static void Copy(const uint8_t* from, uint8_t* to, size_t size, size_t room) {
        const size_t pieces = (size + 15) & ~size_t{15};
        if (pieces > room) {
            std::memcpy(to, from, size);
            return;
        }
        for (size_t i = 0; i < pieces; i += 16) {
            uint8_t piece[16];
            std::memcpy(piece, from + i, 16);
            std::memcpy(to + i, piece, 16);
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    uint64_t buffer_ = 0;
    uint32_t count_ = 0;
    uint32_t codeSize_;
    uint32_t clear_;
    const uint8_t* string_[kTableSize + 1] = {};
    uint16_t length_[kTableSize + 1] = {};
};

// The first image's LZW code size and data, its sub-blocks joined; false on a read error.
bool ReadImageData(GifFileType* gif, int& codeSize, std::vector<uint8_t>& data) {
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
        return false;
    // The data left in the file bounds the joined blocks: one allocation, no regrowing.
    const auto* input = static_cast<const MemoryInput*>(gif->UserData);
    data.reserve(input->size - input->position);
    while (block != nullptr) {
        data.insert(data.end(), block + 1, block + 1 + block[0]);
        if (DGifGetCodeNext(gif, &block) != GIF_OK)
            return false;
    }
    return true;
}

// The stored line of an interlaced image that holds row y (of `height` rows): the lines of
// the first pass (rows 0, 8, 16, ...) come first, then those of rows 4, 12, ..., then 2, 6,
// ..., then the odd rows.
size_t InterlacedLine(int32_t y, int32_t height) {
    const int32_t first = (height + 7) / 8;
    const int32_t second = (height + 3) / 8;
    const int32_t third = (height + 1) / 4;
    if (y % 8 == 0)
        return static_cast<size_t>(y / 8);
    if (y % 8 == 4)
        return static_cast<size_t>(first + y / 8);
    if (y % 4 == 2)
        return static_cast<size_t>(first + second + y / 4);
    return static_cast<size_t>(first + second + third + y / 2);
}

// An 8-bit image's first image decoded as one run of frameWidth x frameHeight pixels at the
// start of its memory, then put in place there: interlaced lines into row order (each row
// moved once, along the cycles of the reordering), the rows spread out to the image's stride
// and the first image's place (from the last row up, as every row moves to a later place),
// and the screen around it filled. Every byte of the image is written.
bool DecodeWhole8(const std::vector<uint8_t>& data, int codeSize, const Layout& layout,
                  ImageDescriptor& image) {
    const auto width = static_cast<size_t>(layout.frameWidth);
    const auto height = static_cast<size_t>(layout.frameHeight);
    // Large (4096 entries of table), so not on the stack.
    auto lzw = std::make_unique<LzwWhole>(data.data(), data.size(), codeSize);
    if (!lzw->Usable() || !lzw->Decode(image.pixels, width * height))
        return false;
    uint8_t* pixels = image.pixels;
    if (layout.interlaced && height > 1) {
        std::vector<uint8_t> held(width);
        std::vector<bool> placed(height);
        for (size_t start = 0; start < height; ++start) {
            if (placed[start])
                continue;
            // Row `start` is taken out, then each row of the cycle pulls in the line it needs.
            std::memcpy(held.data(), pixels + start * width, width);
            size_t row = start;
            for (;;) {
                placed[row] = true;
                const size_t line =
                    InterlacedLine(static_cast<int32_t>(row), static_cast<int32_t>(height));
                if (line == start) {
                    std::memcpy(pixels + row * width, held.data(), width);
                    break;
                }
                std::memcpy(pixels + row * width, pixels + line * width, width);
                row = line;
            }
        }
    }
    const auto stride = static_cast<size_t>(image.stride);
    const auto left = static_cast<size_t>(layout.left);
    const auto top = static_cast<size_t>(layout.top);
    const auto screenWidth = static_cast<size_t>(image.width);
    const auto screenHeight = static_cast<size_t>(image.height);
    if (width == screenWidth && width == stride && height == screenHeight)
        return true; // already in place, as most files are
    if (width == stride) {
        std::memmove(pixels + top * stride, pixels, width * height);
    } else {
        for (size_t y = height; y-- > 0;)
            std::memmove(pixels + (top + y) * stride + left, pixels + y * width, width);
    }
    const auto fill = static_cast<uint8_t>(layout.fillIndex);
    for (size_t y = 0; y < screenHeight; ++y) {
        uint8_t* row = pixels + y * stride;
        if (y < top || y >= top + height) {
            std::memset(row, fill, screenWidth);
        } else {
            std::memset(row, fill, left);
            std::memset(row + left + width, fill, screenWidth - left - width);
        }
        std::memset(row + screenWidth, 0, stride - screenWidth);
    }
    return true;
}

// Decodes the first image's rows onto the screen filled with the fill index; false when the
// data ends or breaks before the last row. The image comes from allocimage, zeroed, so below
// 8 bits the screen outside the first image is written only for a fill index other than 0.
bool DecodeFirstImage(GifFileType* gif, const Layout& layout, ImageDescriptor& image) {
    int codeSize = 0;
    std::vector<uint8_t> data;
    if (!ReadImageData(gif, codeSize, data))
        return false;
    if (layout.bitsPerPixel == 8)
        return DecodeWhole8(data, codeSize, layout, image);

    const int32_t paletteSize = 1 << layout.bitsPerPixel;
    const auto fill = static_cast<uint8_t>(layout.fillIndex);
    std::vector<uint8_t> line(static_cast<size_t>(image.width), fill);
    if (fill != 0) {
        for (int32_t y = 0; y < image.height; ++y) {
            if (y < layout.top || y >= layout.top + layout.frameHeight)
                px::IndicesToRow(image, y, line.data());
        }
    }
    // Large (4096 entries of table), so not on the stack.
    auto lzw = std::make_unique<LzwRows>(data.data(), data.size(), codeSize);
    if (!lzw->Usable())
        return false;
    std::vector<uint8_t> frameLine(static_cast<size_t>(layout.frameWidth));
    // Row order of the stored lines: one pass, or the four passes of an interlaced image.
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    const int passes = layout.interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int32_t start = layout.interlaced ? kStart[pass] : 0;
        const int32_t step = layout.interlaced ? kStep[pass] : 1;
        for (int32_t y = start; y < layout.frameHeight; y += step) {
            if (!lzw->Next(frameLine.data(), layout.frameWidth))
                return false;
            for (int32_t x = 0; x < layout.frameWidth; ++x) {
                const uint8_t index = frameLine[static_cast<size_t>(x)];
                line[static_cast<size_t>(layout.left + x)] = index < paletteSize ? index : 0;
            }
            px::IndicesToRow(image, layout.top + y, line.data());
        }
    }
    return true;
}

// An LZW code of w bits stands for at most 2^w pixels, and 2^w / w is largest at the widest
// code (12 bits): no code stream gives more than 4096 pixels per 12 bits. The screen counts
// too: nothing but the file's data can pay for the pixels we fill.
bool DataCanHold(const Layout& layout, size_t dataBytes) {
    return int64_t{layout.width} * layout.height * 12 <= static_cast<int64_t>(dataBytes) * 8 * 4096;
}

int32_t Decode(const char* fileName, InfoRecordGif* info, ImageDescriptor* image) {
    io::FileBytes bytes;
    const int32_t read = io::ReadFile(fileName, bytes);
    if (read != kOk)
        return read;
    MemoryInput input{bytes.data(), bytes.size(), 0};
    Decoder decoder(input);
    GifFileType* gif = decoder.get();
    Layout layout;
    if (gif == nullptr || !ReadFirstImageDescriptor(gif, layout) ||
        !DataCanHold(layout, input.size - input.position))
        return kBadGif;
    if (info != nullptr) {
        *info = InfoRecordGif{};
        info->width = layout.width;
        info->height = layout.height;
        info->colors = layout.colors;
        info->bitsPerPixel = layout.bitsPerPixel;
        info->interlaced = layout.interlaced ? 1 : 0;
        info->transparentIndex = layout.transparentIndex;
        info->imageCount = CountImages(gif);
        return kOk;
    }
    if (!codec::MatchesInfo(image, layout.width, layout.height, layout.bitsPerPixel))
        return kBadImage;
    SetPalette(*image, layout.colorMap);
    return DecodeFirstImage(gif, layout, *image) ? kOk : kBadGif;
}

class Encoder {
public:
    explicit Encoder(std::vector<uint8_t>& output) {
        int error = 0;
        gif_ = EGifOpen(&output, &WriteMemory, &error);
    }
    ~Encoder() { Close(); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    GifFileType* get() const { return gif_; }
    // Writes the trailer and releases giflib's state; false when that fails.
    bool Close() {
        if (gif_ == nullptr)
            return true;
        int error = 0;
        const bool ok = EGifCloseFile(gif_, &error) == GIF_OK;
        gif_ = nullptr;
        return ok;
    }

private:
    GifFileType* gif_ = nullptr;
};

// Encodes into `output`: kOk, or kNoMemory when giflib fails (it fails only to allocate,
// writing into memory cannot fail).
int32_t Encode(const ImageDescriptor& image, bool transparent, int32_t transparentIndex,
               bool interlaced, std::vector<uint8_t>& output) {
    Encoder encoder(output);
    GifFileType* gif = encoder.get();
    if (gif == nullptr)
        return kNoMemory;
    std::vector<GifColorType> colors(static_cast<size_t>(image.paletteSize));
    for (int32_t i = 0; i < image.paletteSize; ++i)
        colors[static_cast<size_t>(i)] =
            GifColorType{image.palette[i].red, image.palette[i].green, image.palette[i].blue};
    ColorMapObject* map = GifMakeMapObject(image.paletteSize, colors.data());
    if (map == nullptr)
        return kNoMemory;
    EGifSetGifVersion(gif, transparent); // the control extension needs GIF89a
    const int screen =
        EGifPutScreenDesc(gif, image.width, image.height, image.bitsPerPixel, 0, map);
    GifFreeMapObject(map); // giflib keeps its own copy
    if (screen != GIF_OK)
        return kNoMemory;
    if (transparent) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.DelayTime = 0;
        control.TransparentColor = transparentIndex;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
            GIF_OK)
            return kNoMemory;
    }
    if (EGifPutImageDesc(gif, 0, 0, image.width, image.height, interlaced, nullptr) != GIF_OK)
        return kNoMemory;
    std::vector<GifPixelType> line(static_cast<size_t>(image.width));
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    const int passes = interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int32_t start = interlaced ? kStart[pass] : 0;
        const int32_t step = interlaced ? kStep[pass] : 1;
        for (int32_t y = start; y < image.height; y += step) {
            px::RowToIndices(image, y, line.data());
            if (EGifPutLine(gif, line.data(), image.width) != GIF_OK)
                return kNoMemory;
        }
    }
    return encoder.Close() ? kOk : kNoMemory;
}

} // namespace

int32_t gifinfo(const char* fileName, InfoRecordGif* info) {
    return info == nullptr ? kBadImage : Decode(fileName, info, nullptr);
}

int32_t loadgif(const char* fileName, ImageDescriptor* image) {
    return image == nullptr ? kBadImage : Decode(fileName, nullptr, image);
}

namespace {

int32_t SaveGif(const io::Target& target, const ImageDescriptor* image, int32_t mode,
                int32_t transparentIndex) {
    if (!px::IsUsable(image))
        return kBadImage;
    if (image->bitsPerPixel == 24) // the engine reduces colours before saving a GIF
        return kBadBitsPerPixel;
    if (image->width > 0xFFFF || image->height > 0xFFFF)
        return kTooLarge; // a GIF holds 16-bit sizes
    if (mode != 0 && mode != 2 && mode != 3)
        return kBadImage;
    const bool transparent = mode != 0;
    if (transparent && (transparentIndex < 0 || transparentIndex >= image->paletteSize))
        return kBadTransparentIndex;
    std::vector<uint8_t> output;
    const int32_t encoded = Encode(*image, transparent, transparentIndex, mode == 3, output);
    if (encoded != kOk)
        return encoded;
    return codec::WriteWholeFile(target, output.data(), output.size());
}

} // namespace

int32_t savegif(const char* fileName, const ImageDescriptor* image) {
    return SaveGif(io::Target::Named(fileName), image, 0, 0);
}

int32_t savegifex(const char* fileName, const ImageDescriptor* image, int32_t mode,
                  int32_t transparentIndex) {
    return SaveGif(io::Target::Named(fileName), image, mode, transparentIndex);
}

int32_t savegiffd(int descriptor, const ImageDescriptor* image) {
    return SaveGif(io::Target::Descriptor(descriptor), image, 0, 0);
}

int32_t savegifexfd(int descriptor, const ImageDescriptor* image, int32_t mode,
                    int32_t transparentIndex) {
    return SaveGif(io::Target::Descriptor(descriptor), image, mode, transparentIndex);
}

} // namespace imglib

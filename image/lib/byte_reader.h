#pragma once
// A bounds-checked little-endian reader over bytes in memory (a whole file read with
// io::ReadFile, or its head). Every read reports whether the bytes were there: at the end
// nothing is read and the target keeps its value, so a truncated file is seen as truncated,
// never as zeros.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace imglib {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}
    explicit ByteReader(const std::vector<uint8_t>& bytes)
        : ByteReader(bytes.data(), bytes.size()) {}

    size_t size() const { return size_; }
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }
    bool atEnd() const { return position_ == size_; }

    // Moves to an absolute offset; false (and no move) past the end.
    bool seek(size_t offset) {
        if (offset > size_)
            return false;
        position_ = offset;
        return true;
    }
    bool skip(size_t count) {
        if (count > remaining())
            return false;
        position_ += count;
        return true;
    }

    bool u8(uint8_t& value) {
        if (remaining() < 1)
            return false;
        value = data_[position_++];
        return true;
    }
    bool u16(uint16_t& value) {
        if (remaining() < 2)
            return false;
        value = static_cast<uint16_t>(data_[position_] | (data_[position_ + 1] << 8));
        position_ += 2;
        return true;
    }
    bool u32(uint32_t& value) {
        if (remaining() < 4)
            return false;
        value = static_cast<uint32_t>(data_[position_]) |
                (static_cast<uint32_t>(data_[position_ + 1]) << 8) |
                (static_cast<uint32_t>(data_[position_ + 2]) << 16) |
                (static_cast<uint32_t>(data_[position_ + 3]) << 24);
        position_ += 4;
        return true;
    }
    bool i32(int32_t& value) {
        uint32_t raw = 0;
        if (!u32(raw))
            return false;
        value = static_cast<int32_t>(raw);
        return true;
    }

    // Copies `count` bytes out, or nothing when fewer remain.
    bool bytes(uint8_t* out, size_t count) {
        const uint8_t* from = take(count);
        if (from == nullptr)
            return false;
        if (count > 0)
            std::memcpy(out, from, count);
        return true;
    }

    // The next `count` bytes in place (and moves past them), or nullptr when fewer remain.
    const uint8_t* take(size_t count) {
        if (count > remaining())
            return nullptr;
        const uint8_t* at = data_ + position_;
        position_ += count;
        return at;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

} // namespace imglib

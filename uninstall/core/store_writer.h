#pragma once
// Building the file store that the uninstaller reads from behind its own program bytes.
// Header-only and plain C++: the distribution's build step, the reader and the tests share
// these definitions.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sweeper::store {

constexpr std::size_t kTrailerSize = 16;
constexpr std::size_t kHeaderSize = 276;
constexpr std::size_t kNameField = 256; // bytes of the name field, NUL included
constexpr std::size_t kNameOffset = 20; // of the name field in a header
constexpr char kMarker[8] = "[Tolva]";  // 7 characters and a NUL
constexpr uint32_t kReadOnlyAttribute = 0x01;

inline void PutLe32(std::string& bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline uint32_t GetLe32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

struct DosStamp {
    uint32_t date = 0;
    uint32_t time = 0;
};

// A modification time as a DOS date and time in local time. DOS stamps cover 1980 to 2107;
// times outside that range are pinned to its ends rather than refused.
inline DosStamp DosStampFromTime(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        return DosStamp{(0u << 9) | (1u << 5) | 1u, 0};
    }
    const int year = local.tm_year + 1900;
    if (year < 1980) {
        return DosStamp{(0u << 9) | (1u << 5) | 1u, 0};
    }
    if (year > 2107) {
        return DosStamp{(127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u};
    }
    DosStamp stamp;
    stamp.date =
        uint32_t(year - 1980) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
    stamp.time =
        uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
    return stamp;
}

// Attribute bits of a file: read-only when its owner may not write it.
inline uint32_t AttributesFromMode(mode_t mode) {
    return (mode & S_IWUSR) ? 0u : kReadOnlyAttribute;
}

struct Entry {
    std::string name; // name and extension, no directory; at most 255 bytes
    std::string data;
    uint32_t attributes = 0;
    uint32_t date = 0;
    uint32_t time = 0;
};

// The program bytes followed by one header and the data per entry, chained in order, and the
// trailer whose first field is the program's length. Nothing when a name does not fit its
// field or an offset would not fit 32 bits.
inline std::optional<std::string> BuildStore(std::string_view program,
                                             const std::vector<Entry>& entries) {
    std::size_t total = program.size() + kTrailerSize;
    for (const Entry& entry : entries) {
        if (entry.name.size() >= kNameField) {
            return std::nullopt;
        }
        total += kHeaderSize + entry.data.size();
    }
    if (total > UINT32_MAX) {
        return std::nullopt;
    }
    std::string bytes(program);
    bytes.reserve(total);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const std::size_t at = bytes.size();
        const std::size_t next = at + kHeaderSize + entry.data.size();
        bytes.append(kHeaderSize, '\0');
        PutLe32(bytes, at, i + 1 < entries.size() ? uint32_t(next) : 0u);
        PutLe32(bytes, at + 4, entry.attributes);
        PutLe32(bytes, at + 8, entry.time);
        PutLe32(bytes, at + 12, entry.date);
        PutLe32(bytes, at + 16, uint32_t(entry.data.size()));
        bytes.replace(at + kNameOffset, entry.name.size(), entry.name);
        bytes += entry.data;
    }
    const std::size_t at = bytes.size();
    bytes.append(kTrailerSize, '\0');
    bytes.replace(at, sizeof kMarker, kMarker, sizeof kMarker);
    PutLe32(bytes, at + 8, uint32_t(program.size()));
    return bytes;
}

} // namespace sweeper::store

#pragma once
// Reading the files appended behind the uninstaller's own program bytes: a chain of entries
// (a 276-byte header and the data) closed by a 16-byte trailer that begins "[Tolva]". A file
// not in the store is opened from the disk instead.

#include <cstdint>
#include <memory>
#include <string>

namespace sweeper {

constexpr std::size_t kStoreTrailerSize = 16;
constexpr std::size_t kStoreHeaderSize = 276;

struct StoredFile {
    int32_t handle = -1;    // descriptor of a disk file; -1 for a file inside the store
    uint32_t dataStart = 0; // offset of the entry's data in the store
    uint32_t position = 0;  // read position from dataStart
    uint32_t size = 0;
    uint32_t date = 0; // DOS date
    uint32_t time = 0; // DOS time
    uint32_t attributes = 0;
};

class FileStore {
public:
    FileStore() = default;
    ~FileStore() { CloseStore(); }
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    void SetStorePath(const std::string& path);
    void OpenStore();
    void CloseStore();
    // Offset of the first entry, which is the length of the program part; 0 without a store.
    uint32_t first() const { return first_; }

    std::unique_ptr<StoredFile> OpenStoredFile(const std::string& path);
    // Bytes read, 0 at the end, -1 for a stored file while no store is open.
    int32_t ReadStoredFile(StoredFile& file, void* buffer, uint32_t count);
    void CloseStoredFile(std::unique_ptr<StoredFile> file);

private:
    std::string path_;
    int fd_ = -1;
    uint32_t first_ = 0;
    uint32_t second_ = 0;
};

} // namespace sweeper

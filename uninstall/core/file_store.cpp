/*
 * Serves files by name from one store file that ends in a trailer, and from disk when the store
 * has no such name. OpenStoredFile opens the store on first use and walks its chain of headers;
 * ReadStoredFile then reads from either source through the same StoredFile. A negative handle
 * marks a store entry, which reads through the shared fd_, so the store must stay open while such
 * entries are in use.
 */
#include "uninstall/core/file_store.h"

#include "uninstall/core/posix_file.h"
#include "uninstall/core/store_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace sweeper {

namespace {

// The name and extension of a path: what follows its last "/" or "\".
std::string_view NamePart(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::unique_ptr<StoredFile> OpenDiskFile(const std::string& path) {
    // Names with wildcards are refused before the disk is touched.
    if (path.find_first_of("*?") != std::string::npos) {
        return nullptr;
    }
    const int fd = OpenRegularFile(path); // never a folder, FIFO or device
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return nullptr;
    }
    auto file = std::make_unique<StoredFile>();
    const store::DosStamp stamp = store::DosStampFromTime(info.st_mtime);
    file->handle = fd;
    // Sizes that do not fit in 32 bits are reported as UINT32_MAX.
    file->size = uint32_t(std::min<uint64_t>(uint64_t(info.st_size), UINT32_MAX));
    file->date = stamp.date;
    file->time = stamp.time;
    file->attributes = store::AttributesFromMode(info.st_mode);
    return file;
}

} // namespace

void FileStore::SetStorePath(const std::string& path) {
    // CloseStore clears path_, so it has to run before the new path is stored.
    CloseStore();
    path_ = path;
}

void FileStore::OpenStore() {
    if (fd_ >= 0 || path_.empty()) {
        return;
    }
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    unsigned char trailer[kStoreTrailerSize];
    // The order of the tests matters: the size is checked before the trailer size is subtracted
    // from it, since the unsigned difference would wrap for a shorter file.
    if (fd < 0 || fstat(fd, &info) != 0 || uint64_t(info.st_size) < kStoreTrailerSize ||
        !ReadAt(fd, trailer, sizeof trailer, uint64_t(info.st_size) - kStoreTrailerSize) ||
        std::memcmp(trailer, store::kMarker, sizeof store::kMarker) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        // Forgetting the path makes the failure last: later calls return at once until
        // SetStorePath is called again.
        path_.clear();
        return;
    }
    fd_ = fd;
    first_ = store::GetLe32(trailer + 8);
    second_ = store::GetLe32(trailer + 12);
}

void FileStore::CloseStore() {
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = -1;
    path_.clear();
    first_ = 0;
    second_ = 0;
}

std::unique_ptr<StoredFile> FileStore::OpenStoredFile(const std::string& path) {
    OpenStore();
    struct stat info {};
    // A first offset of zero means there is no chain to walk, and the search goes straight to the
    // disk.
    if (fd_ >= 0 && first_ != 0 && fstat(fd_, &info) == 0) {
        const std::string_view wanted = NamePart(path);
        const uint64_t fileSize = uint64_t(info.st_size);
        const uint64_t trailerStart = fileSize - kStoreTrailerSize;
        // The chain comes from the file: every step must move forward past the header just
        // read and stay in front of the trailer, and there cannot be more headers than fit.
        const uint64_t maxSteps = fileSize / kStoreHeaderSize;
        uint64_t offset = first_;
        for (uint64_t step = 0; step < maxSteps; ++step) {
            unsigned char header[kStoreHeaderSize];
            // The sums are done in 64 bits, so a 32-bit offset or size near its maximum cannot
            // wrap round and pass the test.
            if (offset + kStoreHeaderSize > trailerStart ||
                !ReadAt(fd_, header, sizeof header, offset)) {
                break;
            }
            const uint32_t size = store::GetLe32(header + 16);
            const uint64_t dataStart = offset + kStoreHeaderSize;
            if (dataStart + size > trailerStart) {
                break;
            }
            const char* name = reinterpret_cast<const char*>(header + store::kNameOffset);
            // A name that fills its whole field has no terminating zero, hence the bounded length.
            const std::string_view stored(name, strnlen(name, store::kNameField));
            // Folders play no part in the match and case is ignored, so the first entry with the
            // wanted name wins.
            if (AsciiIEquals(stored, wanted)) {
                auto file = std::make_unique<StoredFile>();
                file->handle = -1;
                file->dataStart = uint32_t(dataStart);
                file->size = size;
                file->attributes = store::GetLe32(header + 4);
                file->time = store::GetLe32(header + 8);
                file->date = store::GetLe32(header + 12);
                return file;
            }
            const uint32_t next = store::GetLe32(header);
            if (next == 0 || next < dataStart) {
                break;
            }
            offset = next;
        }
    }
    // The disk lookup uses the full path, not just the name part.
    return OpenDiskFile(path);
}

int32_t FileStore::ReadStoredFile(StoredFile& file, void* buffer, uint32_t count) {
    // The result is a signed 32-bit number with -1 for failure, so a larger count could not be
    // reported.
    count = std::min<uint32_t>(count, INT32_MAX);
    // A disk file advances by its descriptor's own offset; position serves store entries only.
    if (file.handle >= 0) {
        return int32_t(ReadSome(file.handle, buffer, count));
    }
    if (fd_ < 0) {
        return -1;
    }
    // Keeps the subtraction below from wrapping. With size 100 and position 90, a request for 32
    // bytes is cut to 10, and the next call returns 0.
    if (file.position >= file.size) {
        return 0;
    }
    count = std::min(count, file.size - file.position);
    // Reading at an explicit offset lets several open entries share fd_, each with its own
    // position.
    const ssize_t n = ReadSomeAt(fd_, buffer, count, uint64_t(file.dataStart) + file.position);
    if (n < 0) {
        return -1;
    }
    file.position += uint32_t(n);
    return int32_t(n);
}

void FileStore::CloseStoredFile(std::unique_ptr<StoredFile> file) {
    // A store entry owns no descriptor, so fd_ stays open for the others; a null pointer is
    // ignored.
    if (file && file->handle >= 0) {
        close(file->handle);
    }
}

} // namespace sweeper

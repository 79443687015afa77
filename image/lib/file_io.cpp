// Whole-file reading and safe writing for the codecs.

#include "image/lib/file_io.h"

#include "image/lib/imglib.h"
#include "image/lib/large_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace imglib::io {

namespace {

// Size of an open regular file; -1 for anything else (a folder, a pipe).
int64_t RegularFileSize(std::FILE* file) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<int64_t>(status.st_size);
}

// Opens a file to read; null for an empty name or when it cannot be opened.
std::FILE* OpenToRead(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0')
        return nullptr;
    return std::fopen(fileName, "rb");
}

} // namespace

void FileBytes::Reset() {
    mem::Release(data_, capacity_, mapped_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    mapped_ = false;
}

int32_t ReadFile(const char* fileName, FileBytes& bytes, int64_t maxBytes) {
    bytes.Reset();
    std::FILE* file = OpenToRead(fileName);
    if (file == nullptr)
        return kCantOpen;
    int32_t result = kOk;
    const int64_t size = RegularFileSize(file);
    if (size < 0) {
        result = kCantOpen;
    } else if (size > maxBytes) {
        result = kNoMemory;
    } else {
        // At least one byte, so that data() is never null for an empty file.
        bytes.capacity_ = static_cast<size_t>(size) + 1;
        bytes.data_ = mem::Allocate(bytes.capacity_, bytes.mapped_);
        if (bytes.data_ == nullptr)
            result = kNoMemory;
        // Read straight into the buffer, past stdio's own.
        else if (size > 0 && std::fread(bytes.data_, 1, static_cast<size_t>(size), file) !=
                                 static_cast<size_t>(size))
            result = kCantOpen; // shrank while reading, or an I/O error
        else
            bytes.size_ = static_cast<size_t>(size);
    }
    std::fclose(file);
    if (result != kOk)
        bytes.Reset();
    return result;
}

int32_t ReadFile(const char* fileName, std::vector<uint8_t>& bytes, int64_t maxBytes) {
    bytes.clear();
    FileBytes read;
    const int32_t result = ReadFile(fileName, read, maxBytes);
    if (result != kOk)
        return result;
    try {
        bytes.assign(read.data(), read.data() + read.size());
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return kOk;
}

int32_t ReadFileHead(const char* fileName, size_t maxBytes, std::vector<uint8_t>& head,
                     int64_t& fileSize) {
    head.clear();
    fileSize = 0;
    std::FILE* file = OpenToRead(fileName);
    if (file == nullptr)
        return kCantOpen;
    const int64_t size = RegularFileSize(file);
    if (size < 0) {
        std::fclose(file);
        return kCantOpen;
    }
    head.resize(static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(maxBytes))));
    const size_t got = head.empty() ? 0 : std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);
    if (got != head.size()) {
        head.clear();
        return kCantOpen;
    }
    fileSize = size;
    return kOk;
}

int32_t ReadFileTail(const char* fileName, size_t count, std::vector<uint8_t>& tail) {
    tail.clear();
    std::FILE* file = OpenToRead(fileName);
    if (file == nullptr)
        return kCantOpen;
    tail.resize(count);
    const bool read = std::fseek(file, -static_cast<long>(count), SEEK_END) == 0 &&
                      std::fread(tail.data(), 1, count, file) == count;
    std::fclose(file);
    if (!read) {
        tail.clear();
        return kCantOpen;
    }
    return kOk;
}

FileWriter::~FileWriter() {
    Abandon();
}

int32_t FileWriter::Open(const Target& target) {
    Abandon();
    failed_ = false;
    int descriptor = -1;
    if (target.name != nullptr) {
        if (*target.name == '\0')
            return kCantCreate;
        descriptor = ::open(target.name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else if (target.descriptor >= 0) {
        // Our own copy, so that closing the stream leaves the caller's descriptor open.
        descriptor = ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
    }
    if (descriptor < 0)
        return kCantCreate;
    file_ = ::fdopen(descriptor, "wb");
    if (file_ == nullptr) {
        ::close(descriptor);
        return kCantCreate;
    }
    // Only a regular file made by name is removed after a failure (never a device such as
    // /dev/full, nor the file of a caller's descriptor).
    if (target.name != nullptr && RegularFileSize(file_) >= 0)
        name_ = target.name;
    return kOk;
}

int32_t FileWriter::Write(const void* data, size_t size) {
    if (file_ == nullptr || failed_)
        return kDiskFull;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
        return kDiskFull;
    }
    return kOk;
}

int32_t FileWriter::Finish() {
    if (file_ == nullptr)
        return kDiskFull;
    const bool flushed = !failed_ && std::fflush(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        if (!name_.empty())
            std::remove(name_.c_str());
        name_.clear();
        return kDiskFull;
    }
    name_.clear();
    return kOk;
}

void FileWriter::Abandon() {
    if (file_ == nullptr)
        return;
    std::fclose(file_);
    file_ = nullptr;
    if (!name_.empty())
        std::remove(name_.c_str());
    name_.clear();
}

} // namespace imglib::io

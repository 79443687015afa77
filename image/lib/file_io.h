#pragma once
// Reading a file into memory with a size cap, and writing a file safely: a writer that fails
// part way removes what it wrote, so no half-written image is left behind.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace imglib::io {

// No file above this is read whole (the largest image allocimage accepts, plus room for
// headers and palettes).
constexpr int64_t kMaxReadBytes = (int64_t{1} << 31) + (int64_t{1} << 20);

// A whole file's bytes, in memory of mem::Allocate: a file of megabytes is read into huge
// pages, not faulted in 4 KiB at a time.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { Reset(); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint8_t operator[](size_t index) const { return data_[index]; }

private:
    friend int32_t ReadFile(const char*, FileBytes&, int64_t);
    void Reset();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool mapped_ = false;
};

// Reads the whole file. kOk; kCantOpen when it cannot be opened or read (missing, a folder,
// unreadable); kNoMemory when it is larger than maxBytes or memory runs out.
int32_t ReadFile(const char* fileName, FileBytes& bytes, int64_t maxBytes = kMaxReadBytes);
// The same into a vector (zeroed before reading: slower for large files).
int32_t ReadFile(const char* fileName, std::vector<uint8_t>& bytes,
                 int64_t maxBytes = kMaxReadBytes);

// Reads at most the first maxBytes of the file into `head` and reports the file's size.
// kOk or kCantOpen.
int32_t ReadFileHead(const char* fileName, size_t maxBytes, std::vector<uint8_t>& head,
                     int64_t& fileSize);
// Reads exactly the last `count` bytes of the file into `tail` (for formats that keep data at
// the end). kOk; kCantOpen when it cannot be opened or read or holds fewer bytes.
int32_t ReadFileTail(const char* fileName, size_t count, std::vector<uint8_t>& tail);

// Where a writer puts its file: a name it creates (or truncates), or a descriptor already
// open for writing, which the caller keeps, closes and removes after a failure.
struct Target {
    const char* name = nullptr;
    int descriptor = -1;
    static Target Named(const char* fileName) { return {fileName, -1}; }
    static Target Descriptor(int descriptor) { return {nullptr, descriptor}; }
};

// Writes a file through a descriptor. Finish() closes the writer's own descriptor; a writer
// destroyed before a successful Finish(), or a Finish() that fails, removes a file it created
// by name (when it is a regular file).
class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates (or truncates) the named file, or writes through a copy of the target's
    // descriptor (never reopening anything by name). kOk or kCantCreate.
    int32_t Open(const Target& target);
    int32_t Open(const char* fileName) { return Open(Target::Named(fileName)); }
    // kOk or kDiskFull (a short write). After a failure every later call fails too.
    int32_t Write(const void* data, size_t size);
    // Flushes and closes: kOk or kDiskFull.
    int32_t Finish();

private:
    void Abandon();

    std::FILE* file_ = nullptr;
    std::string name_; // empty when the target is no regular file (nothing to remove)
    bool failed_ = false;
};

} // namespace imglib::io

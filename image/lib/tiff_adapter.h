#pragma once
// The adapter over libtiff: TIFF handles that read from and write to memory (a whole file read
// at once, or a file built in memory and written at once), with error and warning handlers that
// stay silent, and a cap on any single allocation libtiff makes.

#include <cstdint>
#include <vector>

#include <tiffio.h>

namespace imglib::tiff {

// A file's bytes in memory. Reading stops at the end; writing grows the buffer.
struct MemoryStream {
    std::vector<uint8_t> owned; // when writing
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
    bool writable = false;
};

// Owns a TIFF handle; closes it (without writing) when destroyed.
class Handle {
public:
    Handle() = default;
    explicit Handle(TIFF* tif) : tif_(tif) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    TIFF* get() const { return tif_; }
    void Reset() {
        if (tif_ != nullptr)
            TIFFClose(tif_);
        tif_ = nullptr;
    }

private:
    TIFF* tif_ = nullptr;
};

// Opens a stream for reading ("r") or writing ("w"); null when libtiff refuses it (for reading:
// no readable first directory). libtiff never prints and never aborts.
TIFF* OpenStream(MemoryStream& stream, const char* mode);

} // namespace imglib::tiff

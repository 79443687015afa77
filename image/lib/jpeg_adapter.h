#pragma once
// The adapter over libjpeg-turbo: an error manager that never lets the library print or call
// exit(), and decompress/compress objects that clean up after themselves.
//
// libjpeg reports a fatal error by calling error_exit, which must not return. Ours longjmps
// back to the setjmp of the routine that drove the library; that routine then returns kBadJpg.
// Because longjmp skips C++ destructors, the routine that calls setjmp creates every object
// with a destructor (buffers, the RAII wrappers below) before calling setjmp, and nothing after.
// Warnings are counted, not printed; those that tell of missing or broken image data (a file
// cut short, a scan that ends early, a bad code) are counted apart, since libjpeg carries on
// past them with made-up pixels.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <cstdlib>

#include <jpeglib.h>

#include <jerror.h>

namespace imglib::jpeg {

struct ErrorManager {
    jpeg_error_mgr base; // first, so a j_common_ptr's err converts back to us
    std::jmp_buf jump;
    int warnings = 0;
    int damage = 0; // warnings of missing or broken image data

    ErrorManager() {
        jpeg_std_error(&base);
        base.error_exit = &ErrorExit;
        base.emit_message = &EmitMessage;
        base.output_message = &OutputMessage;
    }
    ErrorManager(const ErrorManager&) = delete;
    ErrorManager& operator=(const ErrorManager&) = delete;

private:
    static void ErrorExit(j_common_ptr info) {
        auto* self = reinterpret_cast<ErrorManager*>(info->err);
        std::longjmp(self->jump, 1);
    }
    // Level -1 is a warning; levels 0 and up are trace messages, which we drop.
    static void EmitMessage(j_common_ptr info, int level) {
        auto* self = reinterpret_cast<ErrorManager*>(info->err);
        if (level < 0) {
            ++self->warnings;
            ++info->err->num_warnings;
            if (IsDamage(info->err->msg_code))
                ++self->damage;
        }
    }
    static bool IsDamage(int code) {
        switch (code) {
        case JWRN_JPEG_EOF:      // the file ends before its end marker
        case JWRN_HIT_MARKER:    // a scan's data ends before its last block
        case JWRN_HUFF_BAD_CODE: // garbled data
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:       // a restart marker missing or out of order
        case JWRN_BOGUS_PROGRESSION: // a refinement without the scan it refines
            return true;
        default:
            return false;
        }
    }
    static void OutputMessage(j_common_ptr) {}
};

// A decompressor. Its memory manager may use at most `maxMemory` bytes beside the caller's
// rows, so a forged header cannot exhaust memory. The source is set after setjmp (see
// SetSource), since libjpeg refuses an empty source through error_exit.
class Decompressor {
public:
    explicit Decompressor(long maxMemory) {
        info.err = &errors.base;
        jpeg_create_decompress(&info);
        info.mem->max_memory_to_use = maxMemory;
    }
    // Reads from bytes in memory: a whole file read at once, so disk files and data already in
    // memory take the same path.
    void SetSource(const uint8_t* data, size_t size) {
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    ErrorManager errors;
    jpeg_decompress_struct info{};
};

// A compressor writing into a buffer that libjpeg grows (malloc'd, freed here).
class Compressor {
public:
    Compressor() {
        info.err = &errors.base;
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &buffer, &size);
    }
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    ErrorManager errors;
    jpeg_compress_struct info{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

} // namespace imglib::jpeg

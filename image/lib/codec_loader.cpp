// The formats of the codec module, loaded on the first call of any of them: the module is
// looked for beside the running program (the build folder), then where an install puts it
// (LIBDIR/vimo/, found from the program's BINDIR). Loading runs once, on whichever thread
// calls first. When the module cannot be loaded (or is of another build) the reason is
// written to standard error once, and every call fails as a file that cannot be opened or
// created does; the program itself goes on.

#include "image/lib/codec_table.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

namespace imglib {

namespace {

constexpr char kModuleName[] = "vimo-codecs.so";

// The folder of the running program, with its closing "/"; empty when it cannot be read.
std::string ProgramFolder() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts a long path silently, so a result that fills all 4096
    // bytes may be incomplete and counts as unreadable.
    if (length <= 0 || static_cast<size_t>(length) >= path.size())
        return {};
    path.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    // The slash is kept so that a file name can be appended directly: "/usr/bin/vimo" gives
    // "/usr/bin/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Tries the two places in order and returns the module's table, or nullptr after writing one line
// with the last reason noted. Table() keeps the result, so the search is not repeated.
const CodecTable* LoadTable() {
    const std::string folder = ProgramFolder();
    // This first reason stands only when the folder is empty and the loop below is skipped;
    // otherwise each failing path replaces it.
    std::string reason = "the program's folder cannot be read";
    if (!folder.empty()) {
        for (const std::string& path :
             {folder + kModuleName, folder + VIMO_CODECS_FROM_BINDIR + "/" + kModuleName}) {
            // Only a missing file sends the search on to the next place. One that exists but does
            // not load ends it, so its own error is reported.
            if (access(path.c_str(), F_OK) != 0) {
                reason = "it is neither beside the program nor in its library folder";
                continue;
            }
            // RTLD_NOW resolves the module's undefined functions here, so one that cannot be found
            // fails the load instead of a later call into a codec. RTLD_LOCAL keeps the module's
            // symbols from resolving references in libraries loaded afterwards.
            void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            const char* error = module ? nullptr : dlerror();
            void* symbol = module ? dlsym(module, kCodecTableSymbol) : nullptr;
            // The type comes from the declaration in codec_table.h, so the cast follows any change
            // made there.
            const auto entry = reinterpret_cast<decltype(&vimo_codec_table)>(symbol);
            const CodecTable* table = entry ? entry() : nullptr;
            // The version is raised by hand; the size also catches an entry added or removed
            // without that. Both are compared before any entry is called, since a different layout
            // would send calls to the wrong function. On success the module stays open, because
            // the table and its functions live inside it.
            if (table && table->version == kCodecTableVersion && table->size == sizeof(CodecTable))
                return table;
            // error is null when the module opened but lacks the symbol, returned no table or
            // failed the comparison. The text is copied into reason before dlclose, which may
            // invalidate what dlerror returned.
            reason = error ? error : path + " is of another build";
            if (module)
                dlclose(module);
            break;
        }
    }
    std::fprintf(stderr, "vimo: cannot load the picture formats' module %s: %s\n", kModuleName,
                 reason.c_str());
    return nullptr;
}

// The initialisation of a function's static runs once even when several threads arrive together;
// the others wait for it. A nullptr is remembered too, so a failed load is neither retried nor
// reported again.
const CodecTable* Table() {
    static const CodecTable* const table = LoadTable();
    return table;
}

// Calls the table's entry, or answers failed when there is no table.
template <auto Field, typename Failed, typename... Args> auto Forward(Failed failed, Args... args) {
    using Result = decltype((std::declval<const CodecTable&>().*Field)(args...));
    const CodecTable* table = Table();
    // Both branches must have one type, so failed is converted to what the entry returns. The
    // arguments are held by value, which suits pointers and numbers but not an entry that fills an
    // object through a reference.
    return table ? (table->*Field)(args...) : static_cast<Result>(failed);
}

} // namespace

int32_t gifinfo(const char* f, InfoRecordGif* i) {
    return Forward<&CodecTable::gifinfo>(kCantOpen, f, i);
}
int32_t jpeginfo(const char* f, InfoRecordJpg* i) {
    return Forward<&CodecTable::jpeginfo>(kCantOpen, f, i);
}
int32_t tiffinfo(const char* f, InfoRecordTif* i) {
    return Forward<&CodecTable::tiffinfo>(kCantOpen, f, i);
}
int32_t pnginfo(const char* f, InfoRecordPicture* i) {
    return Forward<&CodecTable::pnginfo>(kCantOpen, f, i);
}
int32_t webpinfo(const char* f, InfoRecordPicture* i) {
    return Forward<&CodecTable::webpinfo>(kCantOpen, f, i);
}
int32_t heifinfo(const char* f, InfoRecordPicture* i) {
    return Forward<&CodecTable::heifinfo>(kCantOpen, f, i);
}
int32_t jpeginfoscaled(const char* f, InfoRecordJpg* i, int32_t s) {
    return Forward<&CodecTable::jpeginfoscaled>(kCantOpen, f, i, s);
}

// Without a table the descriptor is not touched; only the code tells the caller that nothing was
// loaded.
int32_t loadgif(const char* f, ImageDescriptor* m) {
    return Forward<&CodecTable::loadgif>(kCantOpen, f, m);
}
int32_t loadjpg(const char* f, ImageDescriptor* m) {
    return Forward<&CodecTable::loadjpg>(kCantOpen, f, m);
}
int32_t loadtif(const char* f, ImageDescriptor* m) {
    return Forward<&CodecTable::loadtif>(kCantOpen, f, m);
}
int32_t loadpng(const char* f, ImageDescriptor* m) {
    return Forward<&CodecTable::loadpng>(kCantOpen, f, m);
}
int32_t loadwebp(const char* f, ImageDescriptor* m) {
    return Forward<&CodecTable::loadwebp>(kCantOpen, f, m);
}
int32_t loadheif(const char* f, ImageDescriptor* m) {
    return Forward<&CodecTable::loadheif>(kCantOpen, f, m);
}
int32_t loadwebppreview(const char* f, ImageDescriptor* m) {
    return Forward<&CodecTable::loadwebppreview>(kCantOpen, f, m);
}
int32_t loadheifpreview(const char* f, ImageDescriptor* m, int32_t prove) {
    return Forward<&CodecTable::loadheifpreview>(kCantOpen, f, m, prove);
}
int32_t loadjpgscaled(const char* f, ImageDescriptor* m, int32_t s) {
    return Forward<&CodecTable::loadjpgscaled>(kCantOpen, f, m, s);
}

// The save routines answer kCantCreate instead of kCantOpen, and without a table no file is
// created.
int32_t savetif(const char* f, const ImageDescriptor* m, int32_t r) {
    return Forward<&CodecTable::savetif>(kCantCreate, f, m, r);
}
int32_t savegif(const char* f, const ImageDescriptor* m) {
    return Forward<&CodecTable::savegif>(kCantCreate, f, m);
}
int32_t savegifex(const char* f, const ImageDescriptor* m, int32_t mode, int32_t index) {
    return Forward<&CodecTable::savegifex>(kCantCreate, f, m, mode, index);
}
int32_t savejpg(const char* f, const ImageDescriptor* m, int32_t q) {
    return Forward<&CodecTable::savejpg>(kCantCreate, f, m, q);
}
int32_t savepng(const char* f, const ImageDescriptor* m) {
    return Forward<&CodecTable::savepng>(kCantCreate, f, m);
}
int32_t savewebp(const char* f, const ImageDescriptor* m, int32_t q) {
    return Forward<&CodecTable::savewebp>(kCantCreate, f, m, q);
}
// With no table the descriptor d is neither written to nor closed here.
int32_t savetiffd(int d, const ImageDescriptor* m, int32_t r) {
    return Forward<&CodecTable::savetiffd>(kCantCreate, d, m, r);
}
int32_t savegiffd(int d, const ImageDescriptor* m) {
    return Forward<&CodecTable::savegiffd>(kCantCreate, d, m);
}
int32_t savegifexfd(int d, const ImageDescriptor* m, int32_t mode, int32_t index) {
    return Forward<&CodecTable::savegifexfd>(kCantCreate, d, m, mode, index);
}
int32_t savejpgfd(int d, const ImageDescriptor* m, int32_t q) {
    return Forward<&CodecTable::savejpgfd>(kCantCreate, d, m, q);
}
int32_t savepngfd(int d, const ImageDescriptor* m) {
    return Forward<&CodecTable::savepngfd>(kCantCreate, d, m);
}
int32_t savewebpfd(int d, const ImageDescriptor* m, int32_t q) {
    return Forward<&CodecTable::savewebpfd>(kCantCreate, d, m, q);
}
int32_t savejpgapp1fd(int d, const ImageDescriptor* m, int32_t q, const uint8_t* app1,
                      size_t size) {
    return Forward<&CodecTable::savejpgapp1fd>(kCantCreate, d, m, q, app1, size);
}
int32_t savejpgmem(const ImageDescriptor* m, int32_t q, std::vector<uint8_t>& out) {
    // Emptied before the table is looked up, so a failed load does not leave bytes of an earlier
    // picture in out.
    out.clear();
    // Calls the table directly because Forward would deduce out as a value: the JPEG bytes would
    // go into a copy and be lost.
    const CodecTable* table = Table();
    return table ? table->savejpgmem(m, q, out) : kCantCreate;
}

namespace exif {

// There is no error code to return here, so a missing module answers 1, the EXIF value for a
// picture that needs no turning.
int32_t OrientationOfBlock(const uint8_t* data, size_t size) {
    return Forward<&CodecTable::OrientationOfBlock>(int32_t{1}, data, size);
}
CameraDetails ReadCameraDetails(const char* fileName) {
    return Forward<&CodecTable::ReadCameraDetails>(CameraDetails{}, fileName);
}
// Without the module the answer is an empty block.
std::vector<uint8_t> UprightJpegBlock(const char* fileName) {
    return Forward<&CodecTable::UprightJpegBlock>(std::vector<uint8_t>{}, fileName);
}

} // namespace exif

} // namespace imglib

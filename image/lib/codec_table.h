#pragma once
// The formats that need outside libraries (GIF, JPEG, TIFF, PNG, WebP, HEIF and AVIF, and
// EXIF data through exiv2) as one table of entry points. The command-line program loads them
// from a module of their own (vimo-codecs.so) on the first picture it touches, so that a
// command that reads no picture starts without those libraries; the module fills the table
// and the loader (codec_loader.cpp) calls through it. Every other program links the formats
// directly.

#include "image/lib/exif.h"
#include "image/lib/imglib.h"
#include "image/lib/jpeg.h"

#include <cstdint>

// X(field, function): every entry of the table, the imaging library's function it holds.
#define VIMO_CODEC_ENTRIES(X)                                                                      \
    X(gifinfo, imglib::gifinfo)                                                                    \
    X(jpeginfo, imglib::jpeginfo)                                                                  \
    X(tiffinfo, imglib::tiffinfo)                                                                  \
    X(pnginfo, imglib::pnginfo)                                                                    \
    X(webpinfo, imglib::webpinfo)                                                                  \
    X(heifinfo, imglib::heifinfo)                                                                  \
    X(jpeginfoscaled, imglib::jpeginfoscaled)                                                      \
    X(loadgif, imglib::loadgif)                                                                    \
    X(loadjpg, imglib::loadjpg)                                                                    \
    X(loadtif, imglib::loadtif)                                                                    \
    X(loadpng, imglib::loadpng)                                                                    \
    X(loadwebp, imglib::loadwebp)                                                                  \
    X(loadheif, imglib::loadheif)                                                                  \
    X(loadwebppreview, imglib::loadwebppreview)                                                    \
    X(loadheifpreview, imglib::loadheifpreview)                                                    \
    X(loadjpgscaled, imglib::loadjpgscaled)                                                        \
    X(savetif, imglib::savetif)                                                                    \
    X(savegif, imglib::savegif)                                                                    \
    X(savegifex, imglib::savegifex)                                                                \
    X(savejpg, imglib::savejpg)                                                                    \
    X(savepng, imglib::savepng)                                                                    \
    X(savewebp, imglib::savewebp)                                                                  \
    X(savetiffd, imglib::savetiffd)                                                                \
    X(savegiffd, imglib::savegiffd)                                                                \
    X(savegifexfd, imglib::savegifexfd)                                                            \
    X(savejpgfd, imglib::savejpgfd)                                                                \
    X(savepngfd, imglib::savepngfd)                                                                \
    X(savewebpfd, imglib::savewebpfd)                                                              \
    X(savejpgapp1fd, imglib::savejpgapp1fd)                                                        \
    X(savejpgmem, imglib::savejpgmem)                                                              \
    X(OrientationOfBlock, imglib::exif::OrientationOfBlock)                                        \
    X(ReadCameraDetails, imglib::exif::ReadCameraDetails)                                          \
    X(UprightJpegBlock, imglib::exif::UprightJpegBlock)

namespace imglib {

// Changes whenever an entry is added, removed or changes its signature.
inline constexpr uint32_t kCodecTableVersion = 1;

struct CodecTable {
    uint32_t version;
    uint32_t size; // sizeof(CodecTable) of the build that filled it
#define VIMO_CODEC_FIELD(field, function) decltype(&function) field;
    VIMO_CODEC_ENTRIES(VIMO_CODEC_FIELD)
#undef VIMO_CODEC_FIELD
};

} // namespace imglib

// The module's one exported symbol: its filled table.
extern "C" const imglib::CodecTable* vimo_codec_table();
inline constexpr char kCodecTableSymbol[] = "vimo_codec_table";

#pragma once
// Scaled JPEG decoding for previews: libjpeg-turbo decodes straight at 1/2, 1/4 or 1/8 of the
// size (much faster than decoding whole and shrinking). The size at a scale is
// ceil(width / scaleDenom) x ceil(height / scaleDenom), as the info routine reports it.
// Also a writer that carries a block of the picture's metadata (its EXIF data) along.

#include "image/lib/imglib.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imglib {

// Like jpeginfo, but width and height are those of the image decoded at 1/scaleDenom.
// scaleDenom is 1, 2, 4 or 8; any other value gives kBadImage.
int32_t jpeginfoscaled(const char* fileName, InfoRecordJpg* info, int32_t scaleDenom);

// Like loadjpg, into an image allocated at the size and depth jpeginfoscaled gave for the same
// scaleDenom. The whole file is read and decoded.
int32_t loadjpgscaled(const char* fileName, ImageDescriptor* image, int32_t scaleDenom);

// Like savejpgfd, with an APP1 segment after the JFIF header holding the app1Size bytes at app1
// (an EXIF block: "Exif\0\0" and its TIFF structure). No segment when app1Size is 0; kBadImage
// when it is over 65,533 bytes, which no segment holds.
int32_t savejpgapp1fd(int descriptor, const ImageDescriptor* image, int32_t quality,
                      const uint8_t* app1, size_t app1Size);

// Like savejpg, into memory: out holds the whole JPEG file on success and is empty otherwise.
// Touches no file, so it may run on any thread.
int32_t savejpgmem(const ImageDescriptor* image, int32_t quality, std::vector<uint8_t>& out);

} // namespace imglib

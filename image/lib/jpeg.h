#pragma once
// Scaled JPEG decoding for previews: libjpeg-turbo decodes straight at 1/2, 1/4 or 1/8 of the
// size (much faster than decoding whole and shrinking). The size at a scale is
// ceil(width / scaleDenom) x ceil(height / scaleDenom), as the info routine reports it.

#include "image/lib/imglib.h"

#include <cstdint>

namespace imglib {

// Like jpeginfo, but width and height are those of the image decoded at 1/scaleDenom.
// scaleDenom is 1, 2, 4 or 8; any other value gives kBadImage.
int32_t jpeginfoscaled(const char* fileName, InfoRecordJpg* info, int32_t scaleDenom);

// Like loadjpg, into an image allocated at the size and depth jpeginfoscaled gave for the same
// scaleDenom. The whole file is read and decoded.
int32_t loadjpgscaled(const char* fileName, ImageDescriptor* image, int32_t scaleDenom);

} // namespace imglib

#pragma once
// The preview box's picture: a preview drawn through viewimage into an image of its own size,
// which the box then shows (a box is painted only in its own paint event).

#include "image/lib/imglib.h"

#include <QImage>

#include <cstdint>

namespace vimo {

// The image drawn at its own size on white, in Format_RGB32, and viewimage's code; a null
// image when the code is not kOk.
QImage PreviewPicture(const imglib::ImageDescriptor& image, int32_t& code);

} // namespace vimo

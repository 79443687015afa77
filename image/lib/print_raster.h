#pragma once
// printimage's work on any paint device, so that tests can print onto a QImage of a chosen
// resolution and read back every dot, and the geometry of the halftone screen.

#include "image/lib/imglib.h"

#include <cstdint>

class QPaintDevice;

namespace imglib::print {

// printimage onto any paint device (its logical resolution gives the dots per inch), in bands
// of about `bandPixels` device pixels (0: the usual size; tests make bands of a few rows).
int32_t PrintOnto(QPaintDevice* device, int32_t technique, const ImageDescriptor* image,
                  const PrintRect* rect, int32_t border, int64_t bandPixels = 0);

// The halftone screen at a resolution: cell centres lie `step` device pixels apart along both
// axes on the 45-degree diagonals, so the screen has dpi / (step * sqrt 2) lines per inch and
// repeats every 4 * step pixels across and down.
int32_t ScreenStep(int32_t dpi);

} // namespace imglib::print

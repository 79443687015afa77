#pragma once
// Our own artwork, drawn in code so that the build needs no picture files: the program's icon
// and the frames of the About box's animation, both a colour wheel inside a strip of film.
// QtGui only; no application object is needed to draw them.

#include <QImage>
#include <QString>

#include <cstdint>

namespace imglib {
struct ImageDescriptor;
}

class QPainter;

namespace vimo {

// The About box plays frames 0 to 59; one turn of the wheel takes all of them, so the last
// frame leads smoothly into the first.
constexpr int kAnimationFrameCount = 60;
// The size of the About box's picture box (2655 x 2010 twips).
constexpr int kAnimationFrameWidth = 177;
constexpr int kAnimationFrameHeight = 134;

// The program's icon, size x size pixels, transparent around the film.
QImage DrawProgramIcon(int size);

// Paints the same icon into the square (0, 0, size, size) of any paint device (the build's
// SVG icon is painted through this onto an SVG generator). Nothing of it lies outside the
// clips it sets, so an engine that drops clips draws the same picture.
void PaintProgramIcon(QPainter& painter, qreal size);

// Frame `index` (taken modulo kAnimationFrameCount) of the About box's animation, as a
// 24-bit image of the picture box's size.
QImage DrawAnimationFrame(int index);

// The picture as a 24-bit image of the imaging library, allocated here (free it with
// imglib::freeimage); false when it cannot be allocated.
bool ToImageDescriptor(const QImage& picture, imglib::ImageDescriptor* image);
// Saves the picture as a 24-bit BMP with the program's own writer, the one its reader is made
// for; the library's result code.
int32_t SavePictureAsBmp(const QImage& picture, const QString& path);

} // namespace vimo

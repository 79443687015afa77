#pragma once
// Our own artwork, drawn in code so that the build needs no picture files: the program's icon
// and the frames of the About box's animation, both a colour wheel inside a strip of film.
// QtGui only; no application object is needed to draw them.

#include <QImage>

namespace vimo {

// The About box plays frames 0 to 59; one turn of the wheel takes all of them, so the last
// frame leads smoothly into the first.
constexpr int kAnimationFrameCount = 60;
// The size of the About box's picture box (2655 x 2010 twips).
constexpr int kAnimationFrameWidth = 177;
constexpr int kAnimationFrameHeight = 134;

// The program's icon, size x size pixels, transparent around the film.
QImage DrawProgramIcon(int size);

// Frame `index` (taken modulo kAnimationFrameCount) of the About box's animation, as a
// 24-bit image of the picture box's size.
QImage DrawAnimationFrame(int index);

} // namespace vimo

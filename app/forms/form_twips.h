#pragma once
// Places and sizes of the forms are designed in twips; these turn them into pixels with the
// program's shared conversion (15 twips a pixel, halves to the even neighbour).

#include "core/twips.h"

#include <QFont>
#include <QRect>
#include <QString>

namespace vimo {

inline QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
                 TwipsToPixelsY(height));
}

inline QSize TwipsSize(int width, int height) {
    return QSize(TwipsToPixelsX(width), TwipsToPixelsY(height));
}

// A font by family and point size, as the forms are designed (sizes such as 8.25 points).
inline QFont DesignFont(const QString& family, double points, bool bold, bool italic = false) {
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace vimo

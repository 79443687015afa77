// Drawing an image onto a paint device (a widget, a QImage, a printer) through QPainter.
// 24-bit, 8-bit and 1-bit rows are wrapped in a QImage without copying; 4-bit rows, which
// Qt has no format for, are widened to 8 bits first.

#include "image/lib/imglib.h"
#include "image/lib/pixels.h"

#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPainter>

namespace imglib {

namespace {

QList<QRgb> ColourTable(const ImageDescriptor& image) {
    QList<QRgb> table;
    table.reserve(image.paletteSize);
    for (int i = 0; i < image.paletteSize; ++i)
        table.append(qRgb(image.palette[i].red, image.palette[i].green, image.palette[i].blue));
    return table;
}

// A QImage over the descriptor's rows (no copy) or, for 4 bits, an 8-bit copy.
QImage Wrap(const ImageDescriptor& image) {
    const int w = image.width;
    const int h = image.height;
    switch (image.bitsPerPixel) {
    case 24:
        return QImage(image.pixels, w, h, image.stride, QImage::Format_RGB888);
    case 8:
    case 1: {
        QImage wrapped(image.pixels, w, h, image.stride,
                       image.bitsPerPixel == 8 ? QImage::Format_Indexed8 : QImage::Format_Mono);
        wrapped.setColorTable(ColourTable(image));
        return wrapped;
    }
    default: {
        QImage widened(w, h, QImage::Format_Indexed8);
        if (widened.isNull())
            return widened;
        for (int y = 0; y < h; ++y)
            px::RowToIndices(image, y, widened.scanLine(y));
        widened.setColorTable(ColourTable(image));
        return widened;
    }
    }
}

} // namespace

int32_t viewimage(QPaintDevice* device, int32_t x, int32_t y, const ImageDescriptor* image) {
    if (device == nullptr || !px::IsUsable(image))
        return kBadImage;
    const QImage wrapped = Wrap(*image);
    if (wrapped.isNull())
        return kNoMemory;
    QPainter painter;
    if (!painter.begin(device))
        return kBadImage;
    // Only the part that can show: from (x, y), at most the device's size.
    painter.drawImage(QPoint(0, 0), wrapped, QRect(x, y, device->width(), device->height()));
    painter.end();
    return kOk;
}

} // namespace imglib

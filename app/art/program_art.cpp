#include "app/art/program_art.h"

#include "image/lib/imglib.h"

#include <QFile>
#include <cstring>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace vimo {

namespace {

const QColor kFilm(32, 32, 40);
const QColor kHole(236, 232, 214);
const QColor kPicture(250, 248, 240);

// Six segments, one for each graphic type the program keeps.
const QColor kWheel[6] = {QColor(230, 57, 70),  QColor(244, 162, 54), QColor(233, 216, 60),
                          QColor(82, 183, 106), QColor(52, 120, 208), QColor(150, 82, 190)};

// A colour wheel of six segments turned by `angle` degrees, with a hub in its centre.
void PaintWheel(QPainter& painter, QPointF centre, qreal radius, qreal angle) {
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(kWheel[i]);
        // Qt counts pie angles in sixteenths of a degree, counter-clockwise: turn clockwise.
        painter.drawPie(box, qRound((-angle + i * 60) * 16), 60 * 16);
    }
    QRadialGradient shine(centre - QPointF(radius / 3, radius / 3), radius * 1.2);
    shine.setColorAt(0, QColor(255, 255, 255, 90));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(shine);
    painter.drawEllipse(box);
    painter.setBrush(kPicture);
    painter.setPen(QPen(kFilm, qMax<qreal>(1, radius / 12)));
    painter.drawEllipse(centre, radius / 4, radius / 4);
}

// A strip of film: its body, a row of holes along each edge starting `phase` pixels to the
// left (so that shifting the phase runs the film), and a picture window holding the wheel.
void PaintFilm(QPainter& painter, const QRectF& strip, qreal band, qreal spacing, qreal phase,
               const QRectF& window, qreal angle) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFilm);
    painter.drawRoundedRect(strip, band / 3, band / 3);

    const qreal holeWidth = spacing * 0.55;
    const qreal holeHeight = band * 0.5;
    painter.setBrush(kHole);
    painter.save();
    painter.setClipRect(strip);
    for (qreal x = strip.left() - phase; x < strip.right(); x += spacing) {
        for (qreal top : {strip.top() + (band - holeHeight) / 2,
                          strip.bottom() - band + (band - holeHeight) / 2}) {
            painter.drawRoundedRect(
                QRectF(x + (spacing - holeWidth) / 2, top, holeWidth, holeHeight), holeHeight / 4,
                holeHeight / 4);
        }
    }
    painter.restore();

    painter.setBrush(kPicture);
    painter.drawRect(window);
    painter.save();
    painter.setClipRect(window);
    PaintWheel(painter, window.center(), qMin(window.width(), window.height()) * 0.42, angle);
    painter.restore();
}

} // namespace

void PaintProgramIcon(QPainter& painter, qreal size) {
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF strip(0, s * 0.12, s, s * 0.76);
    const qreal band = s * 0.14;
    const QRectF window(s * 0.1, strip.top() + band, s * 0.8, strip.height() - 2 * band);
    // Four hole spacings across the strip and no phase: every hole lies inside it, and the
    // wheel (0.42 of the window's height from its centre) inside the window, so the clips
    // PaintFilm sets change nothing here.
    PaintFilm(painter, strip, band, s / 4, 0, window, 15);
}

QImage DrawProgramIcon(int size) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    PaintProgramIcon(painter, size);
    painter.end();
    return icon;
}

QImage DrawAnimationFrame(int index) {
    const int frame =
        ((index % kAnimationFrameCount) + kAnimationFrameCount) % kAnimationFrameCount;
    QImage image(kAnimationFrameWidth, kAnimationFrameHeight, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, kAnimationFrameHeight);
    sky.setColorAt(0, QColor(24, 36, 88));
    sky.setColorAt(1, QColor(92, 40, 120));
    painter.fillRect(image.rect(), sky);

    // The film runs one hole spacing every 12 frames (a divisor of 60); the wheel turns once
    // over all 60.
    constexpr qreal kSpacing = 12;
    const qreal phase = frame % 12 * (kSpacing / 12);
    const qreal angle = frame * (360.0 / kAnimationFrameCount);
    const QRectF strip(0, 20, kAnimationFrameWidth, 94);
    constexpr qreal kBand = 15;
    const QRectF window(38, strip.top() + kBand, 101, strip.height() - 2 * kBand);
    PaintFilm(painter, strip, kBand, kSpacing, phase, window, angle);
    painter.end();
    return image;
}

bool ToImageDescriptor(const QImage& picture, imglib::ImageDescriptor* image) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    if (imglib::allocimage(image, rgb.width(), rgb.height(), 24) != imglib::kOk)
        return false;
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(image->pixels + size_t(y) * image->stride, rgb.constScanLine(y),
                    size_t(rgb.width()) * 3);
    return true;
}

int32_t SavePictureAsBmp(const QImage& picture, const QString& path) {
    imglib::ImageDescriptor image{};
    if (!ToImageDescriptor(picture, &image))
        return imglib::kNoMemory;
    const int32_t code = imglib::savebmp(QFile::encodeName(path).constData(), &image, 0);
    imglib::freeimage(&image);
    return code;
}

} // namespace vimo

/*
 * Paints the backdrop and runs a stored callback when the request event arrives. The colour and
 * title setters store a value and schedule a repaint, so several changes in a row can end in one
 * paintEvent. That draws the gradient first and the title over it, because the strips cover the
 * whole client area.
 */
#include "uninstall/app/uninstall_frame.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace sweeper {

namespace {

constexpr int kTitleX = 20;
constexpr int kTitleY = 20;
constexpr int kShadowOffset = 3;
constexpr int kTitlePixelSize = 70;

int BandComponent(int top, int bottom, int bands, int band) {
    // Needs at least two bands, which GradientBandColour ensures. From 255 to 0 over 600 pixels
    // there are 76 bands and the step is 255 / 75 = 3, so the last band is 255 - 75 * 3 = 30 and
    // not 0.
    const int step = (top - bottom) / (bands - 1); // truncates toward zero
    // The colour moves the same way every band, so clamping the straight line gives the same
    // value as clamping after each subtraction.
    return std::clamp(top - band * step, 0, 255);
}

} // namespace

int GradientBandCount(int clientHeight) {
    // The extra band covers the rest of a height that is no multiple of 8: 20 pixels give 3 bands,
    // 24 pixels in all. A negative height counts as zero, so the result is at least 1.
    return std::max(clientHeight, 0) / kGradientBandHeight + 1;
}

QColor GradientBandColour(const QColor& top, const QColor& bottom, int clientHeight, int band) {
    const int bands = GradientBandCount(clientHeight);
    // With one band the step would be a division by zero.
    if (bands < 2) {
        return top;
    }
    return QColor(BandComponent(top.red(), bottom.red(), bands, band),
                  BandComponent(top.green(), bottom.green(), bands, band),
                  BandComponent(top.blue(), bottom.blue(), bands, band));
}

UninstallFrame::UninstallFrame(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    // Every pixel is painted by paintEvent: no background fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void UninstallFrame::setTitle(const QString& title) {
    title_ = title;
    update();
}

void UninstallFrame::setTitleColour(const QColor& colour) {
    titleColour_ = colour;
    update();
}

void UninstallFrame::setTopColour(const QColor& colour) {
    topColour_ = colour;
    update();
}

void UninstallFrame::setBottomColour(const QColor& colour) {
    bottomColour_ = colour;
    update();
}

void UninstallFrame::setProgmanHandler(std::function<void()> handler) {
    progmanHandler_ = std::move(handler);
}

void UninstallFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGradient(painter);
    paintTitle(painter);
}

void UninstallFrame::paintGradient(QPainter& painter) {
    const QRect area = rect();
    const int bands = GradientBandCount(area.height());
    for (int band = 0; band < bands; ++band) {
        // The last strip may reach below the widget; the painter clips it.
        const QRect strip(area.left(), area.top() + band * kGradientBandHeight, area.width(),
                          kGradientBandHeight);
        painter.fillRect(strip, GradientBandColour(topColour_, bottomColour_, area.height(), band));
    }
}

void UninstallFrame::paintTitle(QPainter& painter) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(kTitlePixelSize);
    font.setBold(true);
    font.setItalic(true);
    font.setUnderline(true);
    painter.setFont(font);
    // The title's position is the top-left of its text cell; Qt draws from the baseline.
    const int ascent = QFontMetrics(font).ascent();
    painter.setPen(Qt::black);
    // The black shadow is drawn first so that the coloured title lies on top of it.
    painter.drawText(QPoint(kTitleX + kShadowOffset, kTitleY + kShadowOffset + ascent), title_);
    painter.setPen(titleColour_);
    painter.drawText(QPoint(kTitleX, kTitleY + ascent), title_);
}

bool UninstallFrame::event(QEvent* event) {
    if (event->type() == kProgmanRequestEvent) {
        // Calling an empty std::function throws, so a request without a handler is accepted and
        // does nothing.
        if (progmanHandler_) {
            progmanHandler_();
        }
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

} // namespace sweeper

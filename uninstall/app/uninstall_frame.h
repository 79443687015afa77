#pragma once
// The uninstaller's full-screen backdrop: a borderless window painted with horizontal bands
// running from the top colour to the bottom colour, and the title with a drop shadow in its
// top-left corner. It also carries out the engine's Program Manager requests, which arrive
// as a custom event sent synchronously.

#include <QColor>
#include <QEvent>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

namespace sweeper {

// The engine's synchronous Program Manager request (sent with QCoreApplication::sendEvent).
inline const QEvent::Type kProgmanRequestEvent = QEvent::Type(QEvent::User + 2);

// Height of one gradient band in pixels.
constexpr int kGradientBandHeight = 8;

// Number of bands for a client area this high: height / 8 + 1.
int GradientBandCount(int clientHeight);

// Colour of band `band` (0 at the top). Each component moves from the top colour by an
// integer step (difference / (bands - 1), truncated toward zero) per band, clamped to 0..255.
// With a single band (a client area under 8 pixels high) every band is the top colour.
QColor GradientBandColour(const QColor& top, const QColor& bottom, int clientHeight, int band);

class UninstallFrame : public QWidget {
    Q_OBJECT
public:
    explicit UninstallFrame(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setTitleColour(const QColor& colour);
    void setTopColour(const QColor& colour);
    void setBottomColour(const QColor& colour);
    // Called for each Program Manager request, on the thread that sends the event.
    void setProgmanHandler(std::function<void()> handler);

    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void paintGradient(QPainter& painter);
    void paintTitle(QPainter& painter);

    QString title_ = QStringLiteral("UnInstall");
    QColor titleColour_{128, 128, 255};
    QColor topColour_{0, 0, 255};
    QColor bottomColour_{0, 0, 0};
    std::function<void()> progmanHandler_;
};

} // namespace sweeper

#pragma once
// formImage: the window that shows the working image, a top-level window of its own
// (application modal, resizable, with the window manager's buttons). It keeps a persistent
// drawing of its view at the screen's device pixels, which the logic draws into and every
// paint shows, so a repaint never reads the images. Keys, buttons, dragging, the wheel, the
// scroll bars, resizes, screen changes and the window manager's close go to the logic; the
// "Image Commands" pop-up of formMenu opens over it.

#include "image/image_window.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QEventLoop;
class QScrollBar;

namespace vimo {

class ArchiveManager;
class FormMain;
class FormMenu;

class FormImage : public QWidget, public ImageWindowView {
    Q_OBJECT

public:
    // The logic, the menu and the state outlive the window. The window opens on the screen of
    // opener (the main window) when there is one.
    FormImage(ImageWindow& logic, FormMenu& menu, const AppState& state, QWidget* opener = nullptr);
    ~FormImage() override;

    // The persistent drawing, as the window shows it (device pixels, with their ratio).
    const QImage& drawing() const { return drawing_; }
    QScrollBar* horizontalBar() const { return across_; }
    QScrollBar* verticalBar() const { return down_; }

    // ImageWindowView
    void SetCaption(const QString& caption) override;
    void PlaceWindow(int32_t width, int32_t height) override;
    QSize AvailableArea() const override;
    QSize ClientSize() const override;
    int32_t ScrollBarExtent() const override;
    void ClearDrawing() override;
    bool DrawPicture(const imglib::ImageDescriptor& picture, const ZoomPyramid& pyramid,
                     const ZoomState& zoom) override;
    void SetScrollBars(const ScrollBarState& across, const ScrollBarState& down) override;
    void Refresh() override;
    void ReleaseDrawing() override;
    void PendingEvents() override;
    void ShowModal() override;
    void Hide() override;
    void PopupImageCommands() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Logical pixels to device pixels of this window's screen.
    QPointF DevicePoint(QPointF logical) const;
    int LogicalBarExtent() const;
    // Puts the scroll bars along the right and bottom edges as the logic last set them.
    void PlaceBars();
    // Tells the logic the view's size or ratio changed; tries again shortly while one of the
    // window's commands pauses.
    void ViewChanged();

    ImageWindow& logic_;
    FormMenu& menu_;
    const AppState& state_;
    QPointer<QWidget> opener_;
    QImage drawing_;
    QScrollBar* across_ = nullptr;
    QScrollBar* down_ = nullptr;
    ScrollBarState acrossState_;
    ScrollBarState downState_;
    QTimer retry_;
    QEventLoop* loop_ = nullptr;
};

// Makes the image window (on the main window's screen), attaches it to the manager's window
// logic and binds the "Image Commands" entries and the preview box's double click. The
// returned object owns the window; keep it while the manager lives.
std::unique_ptr<QObject> InstallImageWindow(FormMain& form, ArchiveManager& manager);

} // namespace vimo

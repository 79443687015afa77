#pragma once
// formImage: the modal window that shows the working image at full size. It keeps a
// persistent drawing of its client area, which the logic draws into and every paint shows,
// so a repaint never reads the images. Keys, the right button, the wheel and the window
// manager's close go to the logic; the "Image Commands" pop-up of formMenu opens over it.

#include "image/image_window.h"

#include <QDialog>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>

namespace vimo {

class ArchiveManager;
class FormMain;
class FormMenu;

class FormImage : public QDialog, public ImageWindowView {
    Q_OBJECT

public:
    // The logic, the menu and the state outlive the window.
    FormImage(ImageWindow& logic, FormMenu& menu, const AppState& state, QWidget* parent = nullptr);

    // The persistent drawing, as the window shows it.
    const QImage& drawing() const { return drawing_; }

    // ImageWindowView
    void SetCaption(const QString& caption) override;
    void PlaceWindow(int32_t width, int32_t height) override;
    void ClearDrawing() override;
    int32_t ViewImage(const imglib::ImageDescriptor& image, int32_t x, int32_t y) override;
    void Refresh() override;
    void ReleaseDrawing() override;
    void PendingEvents() override;
    void ShowModal() override;
    void Hide() override;
    void PopupImageCommands() override;

    // Esc is the logic's; a reject from elsewhere leaves as Esc does.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    ImageWindow& logic_;
    FormMenu& menu_;
    const AppState& state_;
    QImage drawing_;
};

// Makes the image window over the main window, attaches it to the manager's window logic and
// binds the "Image Commands" entries and the preview box's double click. Keep the returned
// object while the manager lives.
std::unique_ptr<QObject> InstallImageWindow(FormMain& form, ArchiveManager& manager);

} // namespace vimo

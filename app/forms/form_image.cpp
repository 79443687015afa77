/*
 * Shows the working image in a modal dialog and leaves the decisions to ImageWindow: Qt events are
 * translated into the logic's own key, modifier and wheel terms, and the logic answers through the
 * ImageWindowView methods. Those methods share one QImage, drawing_: PlaceWindow sizes it,
 * ViewImage draws into it, and paintEvent copies it to the screen when Refresh repaints. After
 * ReleaseDrawing, ViewImage reports no memory until PlaceWindow or ClearDrawing makes a new
 * drawing. A binding object at the end connects the menu entries and the preview's double click to
 * the manager's commands, and detaches the view when it is destroyed.
 */
#include "app/forms/form_image.h"

#include "app/forms/form_main.h"
#include "app/forms/form_menu.h"
#include "app/forms/picture_box.h"
#include "app/forms/popup_accessibility.h"
#include "app/shell/archive_manager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace vimo {

namespace {

// Return and the keypad's Enter become one key. A key without a case becomes Other and is still
// passed on, so the logic decides what an unknown key does.
ImageKey KeyOf(int key) {
    switch (key) {
    case Qt::Key_F1:
        return ImageKey::F1;
    case Qt::Key_Escape:
        return ImageKey::Escape;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ImageKey::Enter;
    case Qt::Key_Left:
        return ImageKey::Left;
    case Qt::Key_Right:
        return ImageKey::Right;
    case Qt::Key_Up:
        return ImageKey::Up;
    case Qt::Key_Down:
        return ImageKey::Down;
    case Qt::Key_PageUp:
        return ImageKey::PageUp;
    case Qt::Key_PageDown:
        return ImageKey::PageDown;
    case Qt::Key_Home:
        return ImageKey::Home;
    default:
        return ImageKey::Other;
    }
}

// The values are passed by position, so the order shift, control, alt must match KeyModifiers.
// Other modifiers, such as the keypad flag, are dropped.
KeyModifiers ModifiersOf(Qt::KeyboardModifiers modifiers) {
    return {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
            modifiers.testFlag(Qt::AltModifier)};
}

} // namespace

// With CustomizeWindowHint only the hints named here apply, which leaves a title bar without a
// close button or system menu.
FormImage::FormImage(ImageWindow& logic, FormMenu& menu, const AppState& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), logic_(logic),
      menu_(menu), state_(state) {
    setObjectName(QStringLiteral("formImage"));
    RegisterPopupOwnerWindow(this);
    setAccessibleName(QStringLiteral("Image"));
    setAccessibleDescription(
        QStringLiteral("The image at full size. Arrow keys, Page Up, Page Down and Home scroll "
                       "it; Enter or the right button opens Image Commands; Esc closes."));
    setModal(true);
    setFocusPolicy(Qt::StrongFocus);
    // The persistent drawing covers the whole client area: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void FormImage::SetCaption(const QString& caption) {
    setWindowTitle(caption);
    setAccessibleName(caption);
}

// Takes the outer size in pixels. With a border of 1, a frame of 4 and a caption of 18, an outer
// size of 800 by 600 gives a client area of 798 by 574. The lower limit of 1 keeps a tiny outer
// size from giving an empty or negative one.
void FormImage::PlaceWindow(int32_t width, int32_t height) {
    // The client area is the outer size less the borders and the caption bar, which the
    // window manager draws around it.
    const int clientWidth = std::max(1, width - 2 * state_.borderWidthPx);
    const int clientHeight =
        std::max(1, height - 2 * state_.frameHeightPx - state_.captionHeightPx);
    setFixedSize(clientWidth, clientHeight);
    move(0, 0);
    // An unchanged size keeps the pixels already drawn. A new QImage starts with undefined
    // content, so it is filled before anything can paint it. If the allocation fails, drawing_
    // stays null, which ViewImage and paintEvent both check.
    if (drawing_.size() != QSize(clientWidth, clientHeight)) {
        drawing_ = QImage(clientWidth, clientHeight, QImage::Format_RGB32);
        if (!drawing_.isNull())
            drawing_.fill(Qt::white);
    }
}

// Also brings a released drawing back, at the window's present size. A failed allocation is not
// reported here; the next ViewImage returns it as kNoMemory.
void FormImage::ClearDrawing() {
    if (drawing_.isNull())
        drawing_ = QImage(size(), QImage::Format_RGB32);
    if (!drawing_.isNull())
        drawing_.fill(Qt::white);
}

int32_t FormImage::ViewImage(const imglib::ImageDescriptor& image, int32_t x, int32_t y) {
    if (drawing_.isNull())
        return imglib::kNoMemory;
    return imglib::viewimage(&drawing_, x, y, &image);
}

// repaint() paints before it returns, where update() would wait for the event loop, so a change is
// on screen while the logic is still working.
void FormImage::Refresh() {
    if (isVisible())
        repaint();
}

// The pixels take 4 bytes each, so a drawing of 1024 by 768 holds 3 MB. Assigning a null image
// gives up this window's hold on them.
void FormImage::ReleaseDrawing() {
    drawing_ = QImage();
}

// Keys, clicks and close requests handled here can call back into the logic before this returns,
// so the caller must expect its state to have changed.
void FormImage::PendingEvents() {
    QCoreApplication::processEvents();
}

// Blocks in an event loop of its own until the window is hidden. As reject() does not call the
// base class, it is Hide() that lets this call return.
void FormImage::ShowModal() {
    exec();
}

void FormImage::Hide() {
    hide();
}

// Starts from the menu's present states and replaces three of them, so the other entries keep
// theirs. The update must come before exec(), which shows the menu and blocks until it closes.
void FormImage::PopupImageCommands() {
    const ImageMenuStates states = logic_.menuStates();
    MenuStates menuStates = menu_.states();
    menuStates.save = states.save;
    menuStates.saveAs = states.saveAs;
    menuStates.undo = states.undo;
    menu_.updateActions(menuStates);
    // Over the window where the pointer is in it, else at its top-left corner.
    const QPoint pointer = QCursor::pos();
    const QPoint at = rect().contains(mapFromGlobal(pointer)) ? pointer : mapToGlobal(QPoint());
    SetPopupOwner(menu_.imageCommands(), this);
    menu_.imageCommands()->exec(at);
}

// QDialog::reject() is left out on purpose of the flow: the window stays up unless the logic
// answers Leave() by hiding it.
void FormImage::reject() {
    logic_.Leave();
}

void FormImage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (drawing_.isNull()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    // Only the exposed part is copied, with the same coordinates in drawing and window, so nothing
    // is scaled or shifted.
    painter.drawImage(event->rect().topLeft(), drawing_, event->rect());
    // Outside the drawing (a window the window manager made larger) is background.
    const QRegion rest = QRegion(rect()).subtracted(QRegion(drawing_.rect()));
    // WA_OpaquePaintEvent means Qt erases nothing, so these strips would otherwise keep stale
    // pixels. A window 100 wide over a drawing 80 wide leaves one strip of 20; equal sizes leave
    // none.
    for (const QRect& part : rest)
        painter.fillRect(part, Qt::white);
}

// The base class is not called: QDialog would turn Esc into reject(), and the logic would hear of
// the same key twice.
void FormImage::keyPressEvent(QKeyEvent* event) {
    logic_.KeyDown(KeyOf(event->key()), ModifiersOf(event->modifiers()));
    event->accept();
}

void FormImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        logic_.RightButtonDown();
    event->accept();
}

// angleDelta() counts eighths of a degree, so a usual wheel notch is 120. Both axes go on
// unscaled.
void FormImage::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    logic_.WheelTurned(angle.x(), angle.y(), ModifiersOf(event->modifiers()));
    event->accept();
}

// The event is refused before the logic is asked, so Qt does not hide the window itself. If the
// logic agrees to leave, it closes the window through Hide().
void FormImage::closeEvent(QCloseEvent* event) {
    // The window manager's close is a leave: it may be answered with "stay".
    if (logic_.open()) {
        event->ignore();
        logic_.Leave();
        return;
    }
    QDialog::closeEvent(event);
}

// On false, Qt passes Tab on to keyPressEvent, where it reaches the logic as ImageKey::Other.
bool FormImage::focusNextPrevChild(bool) {
    // Tab is a key like any other here; the window has no controls to move between.
    return false;
}

namespace {

// Owns the bindings of the image window; the window itself is a child of the main window.
class ImageWindowBinding : public QObject {
public:
    // The window's parent is the main window, which deletes it. Registering it there lets
    // unloadSecondaryWindows() hide it. Connections use this object as context, so they end with
    // it.
    ImageWindowBinding(FormMain& form, ArchiveManager& manager)
        : manager_(manager),
          window_(new FormImage(manager.imageWindow, *form.formMenu(), manager.state, &form)) {
        form.registerSecondaryWindow(window_);
        manager.imageWindow.SetWindowView(window_);
        bindEntries(*form.formMenu());
        connect(form.pictureboxPreview(), &PictureBox::doubleClicked, this,
                [&manager] { manager.imageWindow.PreviewBoxDoubleClicked(); });
    }
    // The manager must still be alive here, because its logic has to drop the view pointer.
    ~ImageWindowBinding() override { manager_.imageWindow.SetWindowView(nullptr); }

private:
    void bindEntries(FormMenu& menu) {
        ImageCommands& changes = manager_.imageCommands;
        SaveCommands& saving = manager_.saving;
        ImageWindow& window = manager_.imageWindow;
        PrintCommands& printing = manager_.printing;
        const std::vector<std::pair<const char*, std::function<void()>>> entries{
            {"menuFilePrint", [&printing] { printing.PrintCommand(); }},
            {"menuFileSave", [&saving] { saving.Save(); }},
            {"menuFileSaveAsBMP", [&saving] { saving.SaveAs(ImageType::Bmp); }},
            {"menuFileSaveAsGIF", [&saving] { saving.SaveAs(ImageType::Gif); }},
            {"menuSaveAsTransGIF", [&saving] { saving.SaveAsTransparentGif(); }},
            {"menuFileSaveAsJPG", [&saving] { saving.SaveAs(ImageType::Jpg); }},
            {"menuFileSaveAsPCX", [&saving] { saving.SaveAs(ImageType::Pcx); }},
            {"menuFileSaveAsTGA", [&saving] { saving.SaveAs(ImageType::Tga); }},
            {"menuFileSaveAsTIF", [&saving] { saving.SaveAs(ImageType::Tif); }},
            {"menuFileSaveAsPNG", [&saving] { saving.SaveAs(ImageType::Png); }},
            {"menuFileSaveAsWebP", [&saving] { saving.SaveAs(ImageType::Webp); }},
            {"menuEditUndo", [&changes] { changes.UndoEntry(); }},
            {"menuColorReduce28", [&changes] { changes.ReduceTo8Bit(); }},
            {"menuReduce2gray", [&changes] { changes.ReduceToGray(); }},
            {"menuEffectsBlur", [&changes] { changes.Blur(); }},
            {"menuEffectsBrightness", [&changes] { changes.Brightness(); }},
            {"menuEffectsContrast", [&changes] { changes.Contrast(); }},
            {"menuEffectsFlip", [&changes] { changes.ApplyOneShot(OneShotEffect::Flip); }},
            {"menuEffectsGamma", [&changes] { changes.GammaCorrection(); }},
            {"menuEffectsKodalith", [&changes] { changes.Kodalith(); }},
            {"menuEffectsMirror", [&changes] { changes.ApplyOneShot(OneShotEffect::Mirror); }},
            {"menuEffectsNegative", [&changes] { changes.ApplyOneShot(OneShotEffect::Negative); }},
            {"menuEffectsPixellize", [&changes] { changes.Pixellize(); }},
            {"menuEffectsNoNoise",
             [&changes] { changes.ApplyOneShot(OneShotEffect::RemoveNoise); }},
            {"menuEffectsReduce", [&changes] { changes.Resize(); }},
            {"menuEffectsSharpen", [&changes] { changes.ApplyOneShot(OneShotEffect::Sharpen); }},
            {"menuSharpenSlightly",
             [&changes] { changes.ApplyOneShot(OneShotEffect::SharpenSlightly); }},
            {"menuCancel", [&window] { window.Leave(); }},
        };
        // Entries are matched by object name, and a name the menu does not know is skipped
        // silently, so a new row must spell the action's name exactly.
        for (const auto& [name, command] : entries) {
            if (QAction* action = menu.action(QString::fromLatin1(name)))
                connect(action, &QAction::triggered, this, command);
        }
    }

    ArchiveManager& manager_;
    // Guarded, because the main window may delete the image window before this binding goes; the
    // pointer then turns null.
    QPointer<FormImage> window_;
};

} // namespace

std::unique_ptr<QObject> InstallImageWindow(FormMain& form, ArchiveManager& manager) {
    return std::make_unique<ImageWindowBinding>(form, manager);
}

} // namespace vimo

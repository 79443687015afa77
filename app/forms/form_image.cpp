/*
 * Shows the opened picture in a program-modal window of its own, which draws what the ImageWindow
 * logic asks for and reports keys, mouse, wheel and scroll bar moves back to it. The drawing has
 * two steps: DrawPicture or ClearDrawing fills the image drawing_, and paintEvent later copies it
 * to the screen. Sizes and points exchanged with the logic are in device pixels, while Qt places
 * widgets in logical ones, so most methods convert by the device pixel ratio. ShowModal waits in a
 * local event loop that ends when the window is hidden or destroyed. A binding object owns the
 * window, hands it to the logic as its view and connects the pop-up menu's entries to the
 * commands.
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
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace vimo {

namespace {

// Milliseconds before a resize that came while a command paused is offered again.
constexpr int kRetryMs = 50;
// Device pixels a scroll bar's arrow moves, as the arrow keys do.
constexpr int kBarStep = 10;

// Modifiers are left out here and travel beside the key through ModifiersOf. The equals key counts
// as plus, so zooming in needs no Shift on layouts where the two share a key. Unlisted keys still
// reach the logic, as Other.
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
    case Qt::Key_F:
        return ImageKey::Fit;
    case Qt::Key_1:
        return ImageKey::OneToOne;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return ImageKey::ZoomIn;
    case Qt::Key_Minus:
        return ImageKey::ZoomOut;
    default:
        return ImageKey::Other;
    }
}

KeyModifiers ModifiersOf(Qt::KeyboardModifiers modifiers) {
    return {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
            modifiers.testFlag(Qt::AltModifier)};
}

void SetBar(QScrollBar* bar, const ScrollBarState& state) {
    // Set from the logic: only the user's moves are reported back.
    const QSignalBlocker quiet(bar);
    // The range must be set before the value, because the bar clamps a value to the range it has
    // at that moment. A negative maximum becomes 0, which leaves the bar nowhere to move, and the
    // page is kept at 1 or more.
    bar->setRange(0, std::max(state.maximum, 0));
    bar->setPageStep(std::max(state.page, 1));
    bar->setValue(state.value);
}

} // namespace

// There is no parent widget, so whoever creates the window must also destroy it. The opener serves
// to find the screen to open on. The logic, the menu and the state are held by reference and must
// outlive the window.
FormImage::FormImage(ImageWindow& logic, FormMenu& menu, const AppState& state, QWidget* opener)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      logic_(logic), menu_(menu), state_(state), opener_(opener) {
    setObjectName(QStringLiteral("formImage"));
    RegisterPopupOwnerWindow(this);
    setAccessibleName(QStringLiteral("Image"));
    setAccessibleDescription(QStringLiteral(
        "The image. Arrow keys, Page Up, Page Down, Home, dragging and the scroll bars move it; "
        "F fits it into the window, 1 shows it one to one, + and - zoom, Ctrl with the wheel "
        "zooms at the pointer; Ctrl+Right and Ctrl+Left open the next and previous picture; "
        "Enter or the right button opens Image Commands; Esc closes."));
    // Its own window, so the window manager moves, resizes and maximises it; modal for the
    // whole program, as the opening command waits for it.
    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    // The persistent drawing covers the view: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Both bars report through the same logic call, told apart by their orientation. They start
    // hidden and appear when SetScrollBars says so.
    const auto makeBar = [this](Qt::Orientation orientation, const char* name,
                                const char* accessible) {
        auto* bar = new QScrollBar(orientation, this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setAccessibleName(QString::fromLatin1(accessible));
        // Keys stay the window's.
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setCursor(Qt::ArrowCursor);
        bar->setSingleStep(kBarStep);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this,
                [this, orientation](int value) { logic_.ScrollBarMoved(orientation, value); });
        return bar;
    };
    across_ = makeBar(Qt::Horizontal, "scrollImageX", "Horizontal position");
    down_ = makeBar(Qt::Vertical, "scrollImageY", "Vertical position");
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &FormImage::ViewChanged);
}

// If the window is destroyed while ShowModal waits, the loop must still be told to end. The loop
// lives on ShowModal's stack, so it is valid for as long as loop_ points to it.
FormImage::~FormImage() {
    if (loop_)
        loop_->quit();
}

void FormImage::SetCaption(const QString& caption) {
    setWindowTitle(caption);
    setAccessibleName(caption);
}

// Takes the outer size wanted, in device pixels, and sets the client area in logical ones. A size
// larger than the screen's free area is cut down to it, and the window goes to that area's
// top-left corner.
void FormImage::PlaceWindow(int32_t width, int32_t height) {
    // What the user maximised stays so while the picture changes.
    if (isVisible() && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // The screen is chosen before anything is measured, since the pixel ratio and the free area
    // read below are those of the window's current screen.
    if (!isVisible()) {
        if (opener_ && opener_->screen())
            setScreen(opener_->screen());
        // A window left maximised opens at its picture's size again; the platform gives back
        // the size before maximising first, which must not come after the size set here.
        if (windowState() != Qt::WindowNoState) {
            setWindowState(Qt::WindowNoState);
            QCoreApplication::processEvents();
        }
    }
    // The client area is the outer size less the borders and the caption bar, which the
    // window manager draws around it in logical pixels; so is the room they must fit in.
    const qreal ratio = devicePixelRatioF();
    const int frameWidth = 2 * state_.borderWidthPx;
    const int frameHeight = 2 * state_.frameHeightPx + state_.captionHeightPx;
    // Example: width 1000 with borders of 8 leaves 984, which at ratio 1.5 gives 656 logical
    // pixels. Rounding up keeps the client area from coming out a fraction too small for the
    // picture, and the lower limit of 1 covers a size smaller than the frame.
    QSize client(std::max(1, static_cast<int>(std::ceil((width - frameWidth) / ratio))),
                 std::max(1, static_cast<int>(std::ceil((height - frameHeight) / ratio))));
    const QRect room = screen() ? screen()->availableGeometry() : QRect();
    if (room.isValid())
        client = client.boundedTo(QSize(std::max(1, room.width() - frameWidth),
                                        std::max(1, room.height() - frameHeight)));
    // In Qt resize sets the area inside the frame while move places the frame itself, which is why
    // the borders were taken off the size but not off the position.
    resize(client);
    move(room.isValid() ? room.topLeft() : QPoint());
}

// Before the window is shown it answers for the opener's screen, where PlaceWindow will put it;
// afterwards for the window's own. A free area of 1536 by 824 at ratio 1.25 gives 1920 by 1030
// device pixels. Without a screen the result is an invalid size.
QSize FormImage::AvailableArea() const {
    QScreen* on = !isVisible() && opener_ && opener_->screen() ? opener_->screen() : screen();
    if (!on)
        return {};
    const QRect room = on->availableGeometry();
    const qreal ratio = on->devicePixelRatio();
    return {static_cast<int>(room.width() * ratio), static_cast<int>(room.height() * ratio)};
}

// Rounds to the nearest device pixel: a width of 667 at ratio 1.5 is 1000.5 and becomes 1001.
// ClearDrawing makes its image in this size.
QSize FormImage::ClientSize() const {
    const qreal ratio = devicePixelRatioF();
    return {qRound(width() * ratio), qRound(height() * ratio)};
}

int FormImage::LogicalBarExtent() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, down_);
}

// The room a bar takes from the picture, rounded up so that no part of the bar is left out: 17
// logical pixels at ratio 1.25 are 21.25 and count as 22.
int32_t FormImage::ScrollBarExtent() const {
    return static_cast<int32_t>(std::ceil(LogicalBarExtent() * devicePixelRatioF()));
}

// Leaves a white drawing of the window's present size. The image is reused while its size fits;
// when a new one can't be allocated it stays null, and paintEvent then fills the window with white
// by itself.
void FormImage::ClearDrawing() {
    const QSize client = ClientSize();
    if (drawing_.isNull() || drawing_.size() != client)
        drawing_ = QImage(client, QImage::Format_RGB32);
    if (drawing_.isNull())
        return;
    drawing_.setDevicePixelRatio(devicePixelRatioF());
    drawing_.fill(Qt::white);
}

// The drawing takes its size from the zoom state's view, not from the window. False means that the
// image could not be allocated or that RenderZoomed failed. Nothing reaches the screen until the
// window is painted.
bool FormImage::DrawPicture(const imglib::ImageDescriptor& picture, const ZoomPyramid& pyramid,
                            const ZoomState& zoom) {
    const QSize view(zoom.viewWidth(), zoom.viewHeight());
    if (drawing_.isNull() || drawing_.size() != view || drawing_.format() != QImage::Format_RGB32)
        drawing_ = QImage(view, QImage::Format_RGB32);
    if (drawing_.isNull())
        return false;
    // Set on each call, since a reused image may still carry the ratio of the screen the window
    // was on before. The ratio leaves the pixels alone and tells paintEvent how large the drawing
    // is in logical units.
    drawing_.setDevicePixelRatio(devicePixelRatioF());
    return RenderZoomed(picture, pyramid, zoom, drawing_);
}

// The two states are kept because resizeEvent places the bars again without new ones from the
// logic. While the left button is down the cursor is left alone, so the closed hand of a drag
// stays.
void FormImage::SetScrollBars(const ScrollBarState& across, const ScrollBarState& down) {
    acrossState_ = across;
    downState_ = down;
    SetBar(across_, across);
    SetBar(down_, down);
    PlaceBars();
    // The hand shows where there is something to drag.
    if (!(QApplication::mouseButtons() & Qt::LeftButton))
        setCursor(across.shown || down.shown ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// Where both bars show, each stops short of the corner they would share. In a window of 800 by 600
// with an extent of 16, the horizontal bar is 784 wide at y 584 and the vertical one 584 high at x
// 784, leaving a 16 by 16 corner that paintEvent fills.
void FormImage::PlaceBars() {
    const int extent = LogicalBarExtent();
    const bool across = acrossState_.shown;
    const bool down = downState_.shown;
    across_->setGeometry(0, height() - extent, width() - (down ? extent : 0), extent);
    down_->setGeometry(width() - extent, 0, extent, height() - (across ? extent : 0));
    across_->setVisible(across);
    down_->setVisible(down);
}

// Paints at once instead of queuing an update, so the new drawing is on the screen when the call
// returns, even if the caller goes on working without returning to the event loop.
void FormImage::Refresh() {
    if (isVisible())
        repaint();
}

// Gives the pixel memory back. A paint that comes before the next drawing shows plain white.
void FormImage::ReleaseDrawing() {
    drawing_ = QImage();
}

// Handlers of this window can run inside this call, so keys, resizes and a close may reach the
// logic while its caller is still at work.
void FormImage::PendingEvents() {
    QCoreApplication::processEvents();
}

void FormImage::ShowModal() {
    show();
    raise();
    activateWindow();
    // As a dialog's exec: a local loop until the window is hidden.
    QEventLoop loop;
    loop_ = &loop;
    // The window may be destroyed while the loop runs. The guard then reads null, and the member
    // loop_ must not be written any more.
    const QPointer<FormImage> alive(this);
    // If the window was hidden again while being shown, its hide event has already passed. A loop
    // started now would miss that quit and wait on.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (alive)
        loop_ = nullptr;
}

// Also ends a running ShowModal, by way of hideEvent.
void FormImage::Hide() {
    hide();
}

// Starts from the menu's current states and replaces three of them with the logic's answers, so
// the other entries keep theirs. The call returns when the menu closes; a chosen entry runs
// through the connections made in bindEntries.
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

QPointF FormImage::DevicePoint(QPointF logical) const {
    return logical * devicePixelRatioF();
}

// The logic may turn a resize down, and the timer then calls this method again until it is
// accepted. Starting a timer that already runs restarts it, so a burst of resizes leaves one retry
// pending, not many.
void FormImage::ViewChanged() {
    if (!logic_.ViewResized())
        retry_.start();
}

// A move to another screen can leave the logical size as it was, and then no resize event would
// announce the change.
bool FormImage::event(QEvent* event) {
    // Another screen may have another device pixel ratio: the drawing is made anew for it.
    if (event->type() == QEvent::ScreenChangeInternal)
        ViewChanged();
    return QWidget::event(event);
}

// Because the window is marked as opaque, Qt erases nothing beforehand, so areas without a drawing
// have to be filled here.
void FormImage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    if (drawing_.isNull()) {
        painter.fillRect(area, Qt::white);
        return;
    }
    // The drawing is in device pixels: copied one to one at its ratio.
    const qreal ratio = drawing_.devicePixelRatio();
    const QRectF shown(QPointF(0, 0), QSizeF(drawing_.size()) / ratio);
    // The target is in logical pixels and the source in device pixels. At ratio 1.5 an area at 10,
    // 20 of size 100 by 40 is read from 15, 30 with size 150 by 60.
    const QRectF target = QRectF(area).intersected(shown);
    if (!target.isEmpty())
        painter.drawImage(target, drawing_,
                          QRectF(target.topLeft() * ratio, target.size() * ratio));
    // Outside the drawing (under the corner of the scroll bars, a window not drawn for its
    // new size yet) is background.
    const QRegion rest = QRegion(area).subtracted(QRegion(shown.toAlignedRect()));
    for (const QRect& part : rest)
        painter.fillRect(part, Qt::white);
    // The drawing was made for another pixel ratio. A new one is asked for after this paint has
    // ended, since drawing and repainting from inside a paint event would be recursive. With the
    // window as context, the call is dropped if the window is destroyed first.
    if (!qFuzzyCompare(ratio, devicePixelRatioF()))
        QTimer::singleShot(0, this, &FormImage::ViewChanged);
}

// The bars are placed before the logic is told, so they sit at the new edges even when the logic
// turns the resize down for now.
void FormImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceBars();
    ViewChanged();
}

void FormImage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden by the program (not minimised by the window manager): the modal show returns.
    if (loop_ && !event->spontaneous())
        loop_->quit();
}

void FormImage::keyPressEvent(QKeyEvent* event) {
    logic_.KeyDown(KeyOf(event->key()), ModifiersOf(event->modifiers()));
    event->accept();
}

// The logic hears of a left press even when there is nothing to scroll; the closed hand appears
// where a drag can move the image.
void FormImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        logic_.RightButtonDown();
    } else if (event->button() == Qt::LeftButton) {
        logic_.DragStarted(DevicePoint(event->position()));
        if (logic_.ImageScrollable())
            setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void FormImage::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no button of its own, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton)
        logic_.DragMoved(DevicePoint(event->position()));
    event->accept();
}

void FormImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        logic_.DragEnded();
        setCursor(logic_.ImageScrollable() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
    event->accept();
}

void FormImage::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    logic_.WheelTurned(angle.x(), angle.y(), ModifiersOf(event->modifiers()),
                       DevicePoint(event->position()));
    event->accept();
}

// While the logic counts the window as open, the close is refused and Leave decides; the window
// then goes away when the logic hides it. Otherwise the close takes its normal course.
void FormImage::closeEvent(QCloseEvent* event) {
    // The window manager's close is a leave: it may be answered with "stay".
    if (logic_.open()) {
        event->ignore();
        logic_.Leave();
        return;
    }
    QWidget::closeEvent(event);
}

// Qt asks this first when Tab is pressed, and passes the key on to keyPressEvent when the answer
// is false. KeyOf then turns it into Other.
bool FormImage::focusNextPrevChild(bool) {
    // Tab is a key like any other here; the scroll bars never take the focus.
    return false;
}

namespace {

// Owns the image window, a top-level window of its own, and its bindings.
class ImageWindowBinding : public QObject {
public:
    ImageWindowBinding(FormMain& form, ArchiveManager& manager)
        : manager_(manager), window_(std::make_unique<FormImage>(
                                 manager.imageWindow, *form.formMenu(), manager.state, &form)) {
        form.registerSecondaryWindow(window_.get());
        manager.imageWindow.SetWindowView(window_.get());
        bindEntries(*form.formMenu());
        connect(form.pictureboxPreview(), &PictureBox::doubleClicked, this,
                [&manager] { manager.imageWindow.PreviewBoxDoubleClicked(); });
    }
    // This body runs before window_ is destroyed, so the logic lets go of its view while the
    // window still exists. The manager must therefore outlive this object.
    ~ImageWindowBinding() override { manager_.imageWindow.SetWindowView(nullptr); }

private:
    void bindEntries(FormMenu& menu) {
        ImageCommands& changes = manager_.imageCommands;
        SaveCommands& saving = manager_.saving;
        ImageWindow& window = manager_.imageWindow;
        PrintCommands& printing = manager_.printing;
        // The commands are references into the manager, and connect copies each function, so this
        // local table may go when the method returns. Whether a member is showing is read when the
        // entry is chosen, not when it is bound.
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
            {"menuFileSaveAsDialog",
             [this, &saving] { saving.SaveAsDialog(manager_.preview.ShowingMember()); }},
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
        for (const auto& [name, command] : entries) {
            // An entry that the menu lacks is skipped, and the others are still bound.
            if (QAction* action = menu.action(QString::fromLatin1(name)))
                connect(action, &QAction::triggered, this, command);
        }
    }

    ArchiveManager& manager_;
    std::unique_ptr<FormImage> window_;
};

} // namespace

// The result owns the window and the connections. Destroy it before the manager and before the
// form whose menu the window refers to.
std::unique_ptr<QObject> InstallImageWindow(FormMain& form, ArchiveManager& manager) {
    return std::make_unique<ImageWindowBinding>(form, manager);
}

} // namespace vimo

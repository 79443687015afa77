/*
 * Runs the image window: it loads a picture or takes over the one the preview box loaded, sizes
 * the window, draws through a view object, and turns keys, wheel, drags and scroll bars into
 * zooming, scrolling and moves to the next file. An opening sets caption, size, change count and
 * save entries, draws, then blocks in ShowModal until the window closes. Zoom and position live in
 * zoom_; a change goes through LayOut, which settles the scroll bars, and Draw, which paints and
 * sets them. The pictures belong to the engine and are shared with the preview and the image
 * commands. state_.inCommand keeps input handlers off those pictures while a command runs.
 */
#include "image/image_window.h"

#include "browser/disk_panes.h"
#include "browser/file_helpers.h"
#include "browser/file_pane.h"
#include "core/image_types.h"
#include "image/image_commands.h"
#include "image/image_saving.h"
#include "image/preview.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vimo {

namespace {

// The screen a window is fitted to when the start-up found none.
constexpr int32_t kFallbackScreenWidth = 640;
constexpr int32_t kFallbackScreenHeight = 480;
// The key and page steps are device pixels of the zoomed picture, the unit of ImageScroll, so at
// zoom 2 a key step of 10 moves 5 picture pixels.
constexpr int32_t kKeyStep = 10;
constexpr int32_t kShiftKeyStep = 100;
constexpr int32_t kPageStep = 100;
// The wheel angle that makes one zoom step; smaller turns add up in zoomTurn_ until they reach it.
constexpr int32_t kWheelNotch = 120;

// The fit of one direction: the window's length, how far the content reaches past it, and whether
// it needs a scroll bar.
struct Axis {
    int32_t window = 0;
    int32_t maxOffset = 0;
    bool scrolls = false;
};

// A length equal to the screen still fits. 700 needed on a screen of 640 gives a window of 640, an
// offset of up to 60 and a scroll bar; 600 gives a window of 600 and none. The length comes in 64
// bits so that picture size plus borders cannot overflow.
Axis FitAxis(int64_t needed, int32_t screen) {
    if (needed > screen) {
        const int64_t over =
            std::min<int64_t>(needed - screen, std::numeric_limits<int32_t>::max());
        return {screen, static_cast<int32_t>(over), true};
    }
    return {static_cast<int32_t>(needed), 0, false};
}

// A negative max counts as 0, because std::clamp requires its lower bound not to exceed the upper.
int32_t Clamp(int64_t value, int32_t max) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::max(max, 0)));
}

// A device-pixel length or place as a whole number, within 32 bits.
int32_t Whole(double value) {
    // NaN or infinity must be caught before the cast, which is undefined for a value that does not
    // fit the integer.
    if (!std::isfinite(value))
        return 0;
    // Halves round away from zero, so 2.5 becomes 3; the clamp then turns a negative result into
    // 0.
    const double whole = std::round(value);
    return static_cast<int32_t>(
        std::clamp(whole, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// SaveAsCount stands for "no entry": the read-only types and None give it, and callers must test
// for it before using the result as an index.
ImageMenuStates::SaveAs SaveAsEntryOf(ImageType type) {
    switch (type) {
    case ImageType::Bmp:
        return ImageMenuStates::Bmp;
    case ImageType::Gif:
        return ImageMenuStates::Gif;
    case ImageType::Jpg:
        return ImageMenuStates::Jpg;
    case ImageType::Pcx:
        return ImageMenuStates::Pcx;
    case ImageType::Tga:
        return ImageMenuStates::Tga;
    case ImageType::Tif:
        return ImageMenuStates::Tif;
    case ImageType::Png:
        return ImageMenuStates::Png;
    case ImageType::Webp:
        return ImageMenuStates::Webp;
    case ImageType::Heif:
    case ImageType::Avif:
    case ImageType::None:
        break;
    }
    return ImageMenuStates::SaveAsCount;
}

} // namespace

// Works out the outer window size and scroll ranges for a picture at one to one. With no borders,
// caption or available area, a 640 x 480 screen and a bar of 16, a 700 x 470 picture first scrolls
// across alone; the bar then raises the needed height to 486, so the height scrolls too, by up to
// 6.
ImageWindowSize FitImageWindow(const AppState& state, int32_t imageWidth, int32_t imageHeight,
                               QSize available, int32_t scrollBarExtent) {
    // Both lengths must be known, otherwise both fall back, so that a real width is never paired
    // with a fallback height.
    const bool known = state.screenWidthPx > 0 && state.screenHeightPx > 0;
    int32_t screenWidth = known ? state.screenWidthPx : kFallbackScreenWidth;
    int32_t screenHeight = known ? state.screenHeightPx : kFallbackScreenHeight;
    // The view's available area, when it has one, takes precedence over the screen size found at
    // start-up.
    if (available.width() > 0 && available.height() > 0) {
        screenWidth = available.width();
        screenHeight = available.height();
    }
    const int64_t neededWidth = int64_t{imageWidth} + 2 * int64_t{state.borderWidthPx};
    const int64_t neededHeight =
        int64_t{imageHeight} + 2 * int64_t{state.frameHeightPx} + state.captionHeightPx;
    Axis across = FitAxis(neededWidth, screenWidth);
    Axis down = FitAxis(neededHeight, screenHeight);
    // A scroll bar along one axis takes room from the other, which then asks for that much
    // more (and may come to scroll as well).
    const int64_t bar = std::max(scrollBarExtent, 0);
    // Matters when exactly one direction scrolls: with none there is no bar, and with both the
    // window already fills the screen in each direction.
    if (bar > 0 && across.scrolls != down.scrolls) {
        if (down.scrolls)
            across = FitAxis(neededWidth + bar, screenWidth);
        else
            down = FitAxis(neededHeight + bar, screenHeight);
    }
    return {across.window, down.window, across.maxOffset, down.maxOffset,
            across.scrolls || down.scrolls};
}

// Registers itself as the view of the image commands, so changes must outlive this window: the
// destructor calls it again to withdraw the pointer.
ImageWindow::ImageWindow(AppState& state, CommandHelpers& helpers, ImageEngine& engine,
                         ImageCommands& changes, SaveCommands& saving, Preview& preview,
                         DiskPanes& panes)
    : state_(state), helpers_(helpers), engine_(engine), changes_(changes), saving_(saving),
      preview_(preview), panes_(panes) {
    changes_.SetView(this);
}

ImageWindow::~ImageWindow() {
    changes_.SetView(nullptr);
}

// The undo state is asked of the commands each time rather than kept here, so it cannot fall
// behind them.
ImageMenuStates ImageWindow::menuStates() const {
    ImageMenuStates states;
    states.save = save_;
    states.saveAs = saveAs_;
    states.undo = changes_.UndoEntryEnabled();
    return states;
}

// Shows path under displayName and returns after the window has closed, or at once when it is
// already open. The two names differ for an archive member's temporary copy. A disk file must be
// passed with the same file name in both, because path is deleted at the end when their file-name
// parts differ.
void ImageWindow::OpenImageWindow(const QString& path, const QString& displayName) {
    // With the window open, its ShowModal is still running further up the stack; the picture is
    // swapped in place instead of starting a second modal loop.
    if (open_ && view_) {
        ShowInOpenWindow(path, displayName);
        return;
    }
    shownFile_ = displayName;
    helpers_.BusyOn();
    const QString failure = view_ ? engine_.LoadImageFile(path, displayName) : QString();
    if (!view_) {
        helpers_.BusyOff();
    } else if (!failure.isEmpty()) {
        helpers_.ShowError(failure);
    } else {
        SetupImageWindow(displayName);
        SetSaveEntriesFor(displayName);
        DrawWorkImage(0, 0);
        engine_.CurrentImage().FileName = displayName;
        changes_.TakeWorkAsUndo();
        helpers_.BusyOff();
        // Blocks until the window closes, so the images may be released right after it and not
        // before.
        ShowModal();
        engine_.FreeWorkImage();
        engine_.FreeUndoImage();
    }
    // A member's temporary copy goes also when it could not be shown.
    if (FileNamePart(path) != FileNamePart(displayName))
        QFile::remove(path);
}

// Swaps the picture inside the running window. The images are not freed here: whoever called the
// ShowModal still in progress decides about them.
void ImageWindow::ShowInOpenWindow(const QString& path, const QString& displayName) {
    // Set before the load, so that after a failed one the next step to a neighbour starts from the
    // file that failed instead of meeting it again.
    if (!preview_.ShowingMember())
        shownFile_ = displayName;
    helpers_.BusyOn();
    const QString failure = engine_.LoadImageFile(path, displayName);
    if (failure.isEmpty()) {
        // As the window opens, but it keeps the size the user gave it.
        SetCaption(ImageCaption(FileNamePart(displayName), engine_.CurrentImage()));
        // The count belonged to the previous picture; kept, it would raise the unsaved-changes
        // question for a picture nobody has changed.
        changes_.ResetChangeCount();
        SetSaveEntriesFor(displayName);
        ResetView();
        DrawWorkImage(0, 0);
        engine_.CurrentImage().FileName = displayName;
        changes_.TakeWorkAsUndo();
        helpers_.BusyOff();
    } else {
        helpers_.ShowError(failure);
        // A load that failed after its header was read has no picture left to show.
        if (engine_.SlotAllocated(Slot::Work) != 1)
            view_->Hide();
    }
    if (FileNamePart(path) != FileNamePart(displayName))
        QFile::remove(path);
}

// A selected file of no known image type opens nothing, but the view's drawing is released either
// way.
void ImageWindow::OpenSelectedDiskImage() {
    const QString file = panes_.selectedFile();
    if (TypeOfName(file) != ImageType::None)
        OpenImageWindow(file, file);
    if (view_)
        view_->ReleaseDrawing();
}

// A double click takes the inCommand flag itself and is dropped while a command runs. Other
// triggers leave the flag alone, so their caller has to hold it.
void ImageWindow::OpenFromFilePane(OpenTrigger trigger) {
    const bool guarded = trigger == OpenTrigger::DoubleClick;
    if (guarded) {
        if (state_.inCommand == 1)
            return;
        state_.inCommand = 1;
    }
    // The name must be longer than a bare suffix such as ".bmp"; otherwise nothing opens and the
    // preview stays as it is.
    if (panes_.FirstSelectedFile().size() > 4) {
        GiveUpPreview();
        OpenSelectedDiskImage();
    }
    if (guarded)
        state_.inCommand = 0;
}

// Passes the path as both file and display name, which keeps OpenImageWindow from deleting the
// file as a temporary copy.
void ImageWindow::OpenDiskFile(const QString& path) {
    if (state_.inCommand == 1)
        return;
    state_.inCommand = 1;
    GiveUpPreview();
    OpenImageWindow(path, path);
    if (view_)
        view_->ReleaseDrawing();
    state_.inCommand = 0;
}

// Must run before a disk file is opened from outside the window: preview and window use the same
// work and undo images, and a member flag left set would switch off the save entries for the disk
// file.
void ImageWindow::GiveUpPreview() {
    if (state_.previewLoaded) {
        engine_.FreeWorkImage();
        engine_.FreeUndoImage();
        preview_.ClearPreviewBox();
    }
    // The member menu works out its states each time it opens.
    state_.previewLoaded = false;
    preview_.SetShowingMember(false);
}

// Opens the window on the picture the preview has already loaded, without reading the file again.
// An archive member goes to the openPreviewedMember callback instead.
void ImageWindow::PreviewBoxDoubleClicked() {
    if (state_.inCommand == 1 || !state_.previewLoaded || !view_)
        return;
    preview_.ClearPreviewBox();
    // From here the images are the window's, so the preview no longer counts as loaded and a
    // second double click does nothing.
    state_.previewLoaded = false;
    if (preview_.ShowingMember()) {
        if (openPreviewedMember)
            openPreviewedMember();
        return;
    }
    // The file the preview was made of: the pane's selected file may have moved on since.
    const QString file = preview_.PreviewedFile();
    if (engine_.SlotAllocated(Slot::Work) != 1 || file.isEmpty())
        return;
    shownFile_ = file;
    SetupImageWindow(file);
    DrawWorkImage(0, 0);
    SetSaveEntriesFor(file);
    engine_.CurrentImage().FileName = file;
    helpers_.BusyOff();
    // The images stay: the next load or "Clear" releases them.
    ShowModal();
}

// CurrentImage must already describe the new picture, since the caption and the window size are
// both taken from it.
void ImageWindow::SetupImageWindow(const QString& name) {
    SetCaption(ImageCaption(FileNamePart(name), engine_.CurrentImage()));
    SizeImageWindow();
    changes_.ResetChangeCount();
}

void ImageWindow::SizeImageWindow() {
    const ImageInfo& image = engine_.CurrentImage();
    if (!view_) {
        zoom_.Reset(image.Width, image.Height, 0, 0);
        return;
    }
    const ImageWindowSize size = FitImageWindow(state_, image.Width, image.Height,
                                                view_->AvailableArea(), view_->ScrollBarExtent());
    view_->PlaceWindow(size.width, size.height);
    // ResetView reads the client size next, so the events of placing the window are run first.
    view_->PendingEvents();
    ResetView();
}

// Starts the picture's view afresh from the current client size; the window itself keeps its size,
// which is why a picture swapped into an open window comes here directly.
void ImageWindow::ResetView() {
    const ImageInfo& image = engine_.CurrentImage();
    const QSize client = view_->ClientSize();
    zoom_.Reset(image.Width, image.Height, client.width(), client.height());
    // LayOut runs below, so a layout put off earlier is no longer owed.
    layoutPending_ = false;
    if (state_.settings.fitLargePictures && zoom_.LargerThanView())
        zoom_.Fit();
    LayOut();
}

// Decides which scroll bars are needed and gives zoom_ the area left beside them. To be called
// after a change of zoom, picture size or client size.
void ImageWindow::LayOut() {
    if (!view_)
        return;
    const QSize client = view_->ClientSize();
    const int32_t bar = std::max(view_->ScrollBarExtent(), 0);
    // As scroll areas do: a bar along one axis narrows the other, which may then need one too.
    bool across = false;
    bool down = false;
    // Client 640 x 480, bar 16, picture shown at 630 x 500: the first pass finds the height too
    // large, the second finds 630 wider than the remaining 624, the third changes nothing. The
    // view becomes 624 x 464. Bars are only ever added, so three passes are enough.
    for (int pass = 0; pass < 3; ++pass) {
        const bool needAcross = zoom_.shownWidth() > client.width() - (down ? bar : 0);
        const bool needDown = zoom_.shownHeight() > client.height() - (across ? bar : 0);
        if (needAcross == across && needDown == down)
            break;
        across = needAcross;
        down = needDown;
    }
    // A client area narrower than a bar gives 0, not a negative size.
    zoom_.SetViewSize(std::max(client.width() - (down ? bar : 0), 0),
                      std::max(client.height() - (across ? bar : 0), 0));
}

// The fit is computed for the whole client area: the view size in zoom_ may still be reduced by
// scroll bars of the old zoom, which would make the picture come out too small. Needs a view.
void ImageWindow::FitToWindow() {
    const QSize client = view_->ClientSize();
    zoom_.SetViewSize(client.width(), client.height());
    zoom_.Fit();
    LayOut();
}

// The point is in view pixels: the middle of the view for keys, the pointer for the wheel. The new
// zoom may add or remove scroll bars, hence the layout before the redraw.
void ImageWindow::StepZoom(bool in, double x, double y) {
    zoom_.StepAbout(in, x, y);
    LayOut();
    Redraw();
}

// Turns the origin, kept in picture pixels, into device pixels. At zoom 2 an origin of 50 is
// offset 100, and a picture 400 wide in a view of 640 has a largest offset of 800 - 640 = 160.
ImageScroll ImageWindow::scroll() const {
    ImageScroll scroll;
    scroll.OffsetX = Whole(zoom_.originX() * zoom_.zoom());
    scroll.OffsetY = Whole(zoom_.originY() * zoom_.zoom());
    scroll.MaxOffsetX = std::max(Whole(zoom_.shownWidth()) - zoom_.viewWidth(), 0);
    scroll.MaxOffsetY = std::max(Whole(zoom_.shownHeight()) - zoom_.viewHeight(), 0);
    return scroll;
}

void ImageWindow::EnableSaveAsEntries() {
    saveAs_.fill(true);
}

// For "cat.bmp" the BMP entry goes off, as "Save" already writes that file. A name of a read-only
// type has no entry of its own, so nothing is disabled.
void ImageWindow::DisableOwnTypeSaveAs(const QString& name) {
    const ImageMenuStates::SaveAs own = SaveAsEntryOf(SaveTypeOfName(name));
    if (own != ImageMenuStates::SaveAsCount)
        saveAs_.at(own) = false;
}

// An archive member has no disk file to save over, so "Save" and the Save As entries all go off
// for it.
void ImageWindow::SetSaveEntriesFor(const QString& name) {
    if (preview_.ShowingMember()) {
        save_ = false;
        saveAs_.fill(false);
        return;
    }
    // HEIC, HEIF and AVIF are read only: no "Save" over them.
    save_ = IsWritableType(SaveTypeOfName(name));
    EnableSaveAsEntries();
    DisableOwnTypeSaveAs(name);
}

// Relies on FileName being set. The openings store it later than they set the entries, so they
// pass the name to SetSaveEntriesFor themselves.
void ImageWindow::SetSaveEntries() {
    SetSaveEntriesFor(engine_.CurrentImage().FileName);
}

void ImageWindow::SetCaption(const QString& caption) {
    if (view_)
        view_->SetCaption(caption);
}

void ImageWindow::DrawWorkImage(int32_t, int32_t) {
    PictureChanged();
    Redraw();
}

void ImageWindow::ViewWorkImage() {
    PictureChanged();
    // RefreshWindow shows it, as the commands call them.
    Draw();
}

// Must follow a change of the work image's pixels, or a picture drawn below one to one would still
// show the old reduced copies. They are freed at once and rebuilt by Draw when next needed.
void ImageWindow::PictureChanged() {
    pyramid_.Clear();
    pyramidStale_ = true;
}

void ImageWindow::Redraw() {
    if (!view_)
        return;
    Draw();
    view_->Refresh();
}

// Paints the work image and sets the scroll bars, without bringing the result to the screen;
// Redraw and RefreshWindow do that. The order matters: picture size, then layout, then reduced
// copies, then drawing, since each step uses the one before.
void ImageWindow::Draw() {
    if (!view_)
        return;
    const bool hasPicture = engine_.SlotAllocated(Slot::Work) == 1;
    if (hasPicture) {
        const imglib::ImageDescriptor& work = engine_.WorkImage();
        // The view follows the picture it draws, whatever changed its size.
        if (zoom_.shownWidth() != work.width * zoom_.zoom() ||
            zoom_.shownHeight() != work.height * zoom_.zoom()) {
            // Catches a command that resized the work image: zoom_ still holds the old size, so
            // the reduced copies and the layout are out of date as well.
            zoom_.SetPictureSize(work.width, work.height);
            PictureChanged();
            layoutPending_ = true;
        }
    }
    // Also serves a window resize that ViewResized put off while a command was running.
    if (layoutPending_) {
        layoutPending_ = false;
        LayOut();
    }
    // Smaller than one to one draws from the reduced copies: made once per picture.
    if (hasPicture && zoom_.zoom() < 1.0 && pyramidStale_) {
        pyramid_.Build(engine_.WorkImage());
        pyramidStale_ = false;
    }
    // A failed draw leaves the window white.
    if (!hasPicture || !view_->DrawPicture(engine_.WorkImage(), pyramid_, zoom_))
        view_->ClearDrawing();
    const ImageScroll at = scroll();
    // Taken after the layout and size steps above, so the bars show the position that was drawn. A
    // bar is on when its largest offset is above 0, and its page is the view's length.
    view_->SetScrollBars({at.MaxOffsetX > 0, at.OffsetX, at.MaxOffsetX, zoom_.viewWidth()},
                         {at.MaxOffsetY > 0, at.OffsetY, at.MaxOffsetY, zoom_.viewHeight()});
}

void ImageWindow::RefreshWindow() {
    if (view_)
        view_->Refresh();
}

// Runs the window until it closes; needs a view.
void ImageWindow::ShowModal() {
    // The opener may hold the command flag, which would block the window's own keys and mouse. It
    // is cleared for the window's lifetime and put back afterwards, so the opener's command is
    // still marked as running when control returns.
    const uint8_t openerFlag = state_.inCommand;
    state_.inCommand = 0;
    open_ = true;
    view_->ShowModal();
    open_ = false;
    // A drag or part of a wheel notch left over at closing must not carry into the next opening.
    dragging_ = false;
    zoomTurn_ = 0;
    // The reduced copies are the window's own; the images go or stay as the opener says.
    PictureChanged();
    state_.inCommand = openerFlag;
}

// Adds in 64 bits, so a large step cannot overflow before ScrollTo limits it.
void ImageWindow::ScrollBy(int64_t dx, int64_t dy) {
    const ImageScroll at = scroll();
    ScrollTo(int64_t{at.OffsetX} + dx, int64_t{at.OffsetY} + dy);
}

void ImageWindow::ScrollTo(int64_t x, int64_t y) {
    const ImageScroll at = scroll();
    // Whole device pixels along an axis that scrolls; one that does not stays as it is.
    const double toX = at.MaxOffsetX > 0 ? Clamp(x, at.MaxOffsetX) : zoom_.originX() * zoom_.zoom();
    const double toY = at.MaxOffsetY > 0 ? Clamp(y, at.MaxOffsetY) : zoom_.originY() * zoom_.zoom();
    // PanBy takes a distance, so the present place is subtracted. At offset 100 with a largest
    // offset of 160, a request for 200 is limited to 160 and pans by 60.
    zoom_.PanBy(toX - zoom_.originX() * zoom_.zoom(), toY - zoom_.originY() * zoom_.zoom());
    Redraw();
}

// The first switch handles leaving, the menu, neighbours and zoom, and returns when it has acted.
// A key it does not take, or one with other modifiers, goes on to the second switch, which scrolls
// if the picture is larger than the view.
void ImageWindow::KeyDown(ImageKey key, KeyModifiers modifiers) {
    // The window's own commands hold the images while they pause (a question, a prompt).
    if (!open_ || state_.inCommand == 1)
        return;
    const bool anyShift = modifiers.shift || modifiers.ctrl || modifiers.alt;
    const bool noCtrlOrAlt = !modifiers.ctrl && !modifiers.alt;
    switch (key) {
    case ImageKey::F1:
        return;
    case ImageKey::Escape:
        if (!anyShift)
            Leave();
        else if (ImageScrollable())
            ScrollBy(0, 0);
        return;
    case ImageKey::Enter:
        view_->PopupImageCommands();
        return;
    case ImageKey::Left:
    case ImageKey::Right:
        // Ctrl with an arrow moves to the neighbouring file; without Ctrl, or with Alt as well,
        // the arrow scrolls.
        if (modifiers.ctrl && !modifiers.alt) {
            OpenNeighbour(key == ImageKey::Right ? 1 : -1);
            return;
        }
        break;
    case ImageKey::Fit:
        if (noCtrlOrAlt) {
            FitToWindow();
            Redraw();
            return;
        }
        break;
    case ImageKey::OneToOne:
        if (noCtrlOrAlt) {
            zoom_.OneToOne();
            LayOut();
            Redraw();
            return;
        }
        break;
    case ImageKey::ZoomIn:
    case ImageKey::ZoomOut:
        if (noCtrlOrAlt) {
            StepZoom(key == ImageKey::ZoomIn, zoom_.viewWidth() / 2.0, zoom_.viewHeight() / 2.0);
            return;
        }
        break;
    default:
        break;
    }
    if (!ImageScrollable())
        return;
    // Shift alone lengthens the arrow step from 10 to 100; the page keys move by 100 whatever the
    // modifiers.
    const bool shiftOnly = modifiers.shift && noCtrlOrAlt;
    const int32_t step = shiftOnly ? kShiftKeyStep : kKeyStep;
    switch (key) {
    case ImageKey::Left:
        ScrollBy(-step, 0);
        break;
    case ImageKey::Right:
        ScrollBy(step, 0);
        break;
    case ImageKey::Up:
        ScrollBy(0, -step);
        break;
    case ImageKey::Down:
        ScrollBy(0, step);
        break;
    case ImageKey::PageUp:
        ScrollBy(0, -kPageStep);
        break;
    case ImageKey::PageDown:
        ScrollBy(0, kPageStep);
        break;
    case ImageKey::Home:
        ScrollTo(0, 0);
        break;
    default:
        // A scroll by nothing still redraws, and brings a fractional position to a whole device
        // pixel.
        ScrollBy(0, 0);
        break;
    }
}

void ImageWindow::RightButtonDown() {
    if (open_ && state_.inCommand == 0)
        view_->PopupImageCommands();
}

void ImageWindow::WheelTurned(int32_t angleX, int32_t angleY, KeyModifiers modifiers, QPointF at) {
    if (!open_ || state_.inCommand == 1)
        return;
    if (modifiers.ctrl) {
        // Fine-grained wheels send parts of a notch. Three turns of 50 add up to 150: one step in,
        // with 30 kept for the next turn.
        zoomTurn_ += angleY != 0 ? angleY : angleX;
        while (zoomTurn_ >= kWheelNotch || zoomTurn_ <= -kWheelNotch) {
            const bool in = zoomTurn_ > 0;
            zoomTurn_ += in ? -kWheelNotch : kWheelNotch;
            StepZoom(in, at.x(), at.y());
        }
        return;
    }
    if (!ImageScrollable())
        return;
    // Shift turns a vertical wheel sideways, unless the event already carries a horizontal angle.
    if (modifiers.shift && angleX == 0)
        std::swap(angleX, angleY);
    // Turning away from the user (a positive angle) shows the part above or to the left.
    const auto pixels = [](int32_t angle) {
        // Multiplying before dividing lets part of a notch scroll too: an angle of 60 gives half
        // of kWheelNotchPixels, where dividing first would give 0.
        return -int64_t{angle} * kWheelNotchPixels / kWheelNotch;
    };
    ScrollBy(pixels(angleX), pixels(angleY));
}

// A press while a command runs starts no drag, and later moves are ignored until a new press.
void ImageWindow::DragStarted(QPointF at) {
    dragging_ = open_ && state_.inCommand == 0;
    dragAt_ = at;
}

void ImageWindow::DragMoved(QPointF at) {
    if (!dragging_ || !open_ || state_.inCommand == 1)
        return;
    // Whole device pixels, so that one to one stays on whole offsets.
    const int64_t dx = std::llround(at.x() - dragAt_.x());
    const int64_t dy = std::llround(at.y() - dragAt_.y());
    if ((dx == 0 && dy == 0) || !ImageScrollable())
        return;
    // The anchor advances by the whole pixels used, so fractions are not lost: after two moves of
    // 0.4 the distance is 0.8, which scrolls by 1 and leaves -0.2 for the next move.
    dragAt_ += QPointF(static_cast<double>(dx), static_cast<double>(dy));
    // The picture follows the pointer: the view moves the other way.
    ScrollBy(-dx, -dy);
}

void ImageWindow::DragEnded() {
    dragging_ = false;
}

// The other direction is given its present offset, so it keeps its place.
void ImageWindow::ScrollBarMoved(Qt::Orientation bar, int32_t value) {
    if (!open_ || state_.inCommand == 1)
        return;
    const ImageScroll at = scroll();
    if (bar == Qt::Horizontal)
        ScrollTo(value, at.OffsetY);
    else
        ScrollTo(at.OffsetX, value);
}

// Returns false when the new layout had to wait: a running command holds the images, so nothing is
// drawn now and the next Draw lays the window out.
bool ImageWindow::ViewResized() {
    if (!open_ || !view_)
        return true;
    if (state_.inCommand == 1) {
        layoutPending_ = true;
        return false;
    }
    LayOut();
    Redraw();
    return true;
}

// Finds the nearest image file before or after the shown one, or gives an empty string at either
// end of the list; it does not wrap round. step must be 1 or -1, as 0 would never leave the loop.
QString ImageWindow::NeighbourFile(int step) const {
    const QString name = FileNamePart(shownFile_);
    const QString folder = shownFile_.left(shownFile_.size() - name.size());
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const FilePane& pane = panes_.filePane();
    QStringList names;
    // The file pane's list when it shows the folder, else the folder listed as the pane would.
    if (WithTrailingSlash(pane.folder()) == folder) {
        for (const FileEntry& entry : pane.entries())
            names << entry.name;
    } else {
        names = ListMatchingFiles(folder, pane.pattern());
    }
    // The shown file may be absent from the list, for instance when deleted or left out by the
    // pane's pattern; there is then no place to step from.
    const qsizetype at = names.indexOf(name);
    if (at < 0)
        return {};
    // With a.jpg, b.txt and c.gif listed and a.jpg shown, a step of 1 passes over b.txt and gives
    // c.gif.
    for (qsizetype i = at + step; i >= 0 && i < names.size(); i += step) {
        if (TypeOfName(names.at(i)) != ImageType::None)
            return folder + names.at(i);
    }
    return {};
}

void ImageWindow::OpenNeighbour(int step) {
    const bool member = preview_.ShowingMember();
    const QString file = member ? QString() : NeighbourFile(step);
    // For a member both callbacks must be set, as one finds the neighbour and the other opens it.
    const bool there = member ? hasMemberAt && openMemberAt && hasMemberAt(step) : !file.isEmpty();
    if (!there) {
        helpers_.ui().beep();
        return;
    }
    // Asked after the neighbour is known to exist, so the user is not questioned about changes
    // when there is nowhere to go.
    if (saving_.AskToSaveChanges(member) == LeaveAnswer::Stay)
        return;
    if (member) {
        openMemberAt(step);
        return;
    }
    // The load lets events run: the window's handlers wait meanwhile.
    CommandGuard guard(state_);
    // The window is open here, so this call swaps the picture in place and returns without waiting
    // for the window to close.
    if (guard.active())
        OpenImageWindow(file, file);
}

void ImageWindow::Leave() {
    if (!open_ || state_.inCommand == 1)
        return;
    if (saving_.AskToSaveChanges(preview_.ShowingMember()) == LeaveAnswer::Stay)
        return;
    // The images are not released here; that is left to the opener once its ShowModal returns.
    view_->Hide();
}

} // namespace vimo

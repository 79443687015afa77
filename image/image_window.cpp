/*
 * Drives the modal image window from opening to leaving. Both ways of opening, a fresh load and
 * the reuse of a preview's image, set caption, size and save entries, draw the work image and then
 * block in ShowModal until Leave hides the view. Keys and wheel turns move a clamped scroll
 * position, and each move redraws the work image from there. The flag state_.inCommand is shared
 * with the openers and the image commands: while it is 1, input to the window is ignored, so
 * ShowModal clears it for the window's lifetime on screen and then puts the opener's value back.
 */
#include "image/image_window.h"

#include "browser/disk_panes.h"
#include "browser/file_helpers.h"
#include "core/image_types.h"
#include "image/image_commands.h"
#include "image/image_saving.h"
#include "image/preview.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace vimo {

namespace {

// The screen a window is fitted to when the start-up found none.
constexpr int32_t kFallbackScreenWidth = 640;
constexpr int32_t kFallbackScreenHeight = 480;
constexpr int32_t kKeyStep = 10;
constexpr int32_t kShiftKeyStep = 100;
constexpr int32_t kPageStep = 100;
constexpr int32_t kWheelNotch = 120;

struct Axis {
    int32_t window = 0;
    int32_t maxOffset = 0;
    bool scrolls = false;
};

// An image that fits exactly does not scroll. Otherwise the window takes the whole screen length
// and the excess becomes the largest offset: 808 needed on a screen of 640 gives window 640 and
// maxOffset 168. The excess is capped so that it fits in 32 bits.
Axis FitAxis(int64_t needed, int32_t screen) {
    if (needed > screen) {
        const int64_t over =
            std::min<int64_t>(needed - screen, std::numeric_limits<int32_t>::max());
        return {screen, static_cast<int32_t>(over), true};
    }
    return {static_cast<int32_t>(needed), 0, false};
}

// The value is 64 bits wide so that an offset plus a step cannot overflow before it is limited. A
// negative max counts as 0, because std::clamp needs its upper bound to be no less than its lower
// one.
int32_t Clamp(int64_t value, int32_t max) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::max(max, 0)));
}

// SaveAsCount stands for "no entry of its own" and must not be used as an index. TransparentGif is
// never returned.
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

ImageWindowSize FitImageWindow(const AppState& state, int32_t imageWidth, int32_t imageHeight) {
    // One missing screen value discards both, so a real width is never paired with the fallback
    // height.
    const bool known = state.screenWidthPx > 0 && state.screenHeightPx > 0;
    const int32_t screenWidth = known ? state.screenWidthPx : kFallbackScreenWidth;
    const int32_t screenHeight = known ? state.screenHeightPx : kFallbackScreenHeight;
    // The borders count as needed space, so the excess equals the hidden image pixels: width 800
    // with borders of 4 needs 808, a 640 screen shows 632 of them, and the offset 168 reaches the
    // rest.
    const Axis across =
        FitAxis(int64_t{imageWidth} + 2 * int64_t{state.borderWidthPx}, screenWidth);
    const Axis down =
        FitAxis(int64_t{imageHeight} + 2 * int64_t{state.frameHeightPx} + state.captionHeightPx,
                screenHeight);
    return {across.window, down.window, across.maxOffset, down.maxOffset,
            across.scrolls || down.scrolls};
}

ImageWindow::ImageWindow(AppState& state, CommandHelpers& helpers, ImageEngine& engine,
                         ImageCommands& changes, SaveCommands& saving, Preview& preview,
                         DiskPanes& panes)
    : state_(state), helpers_(helpers), engine_(engine), changes_(changes), saving_(saving),
      preview_(preview), panes_(panes) {
    changes_.SetView(this);
}

ImageWindow::~ImageWindow() {
    // The commands outlive the window, so they must not keep a pointer to it.
    changes_.SetView(nullptr);
}

ImageMenuStates ImageWindow::menuStates() const {
    ImageMenuStates states;
    states.save = save_;
    states.saveAs = saveAs_;
    // Asked for at each call, since this class ignores SetUndoEntryEnabled and keeps no copy of
    // the state.
    states.undo = changes_.UndoEntryEnabled();
    return states;
}

void ImageWindow::OpenImageWindow(const QString& path, const QString& displayName) {
    helpers_.BusyOn();
    // An empty string means the load succeeded. It is also the result without a view, so the view
    // has to be tested before the failure text.
    const QString failure = view_ ? engine_.LoadImageFile(path, displayName) : QString();
    if (!view_) {
        helpers_.BusyOff();
    } else if (!failure.isEmpty()) {
        helpers_.ShowError(failure);
    } else {
        SetupImageWindow(displayName);
        SetSaveEntriesFor(displayName);
        DrawWorkImage(0, 0);
        // SetSaveEntries later reads the name back from here when a command asks for the entries
        // to be set again.
        engine_.CurrentImage().FileName = displayName;
        changes_.TakeWorkAsUndo();
        helpers_.BusyOff();
        // Blocks until the window is left, so the busy state has to end before it and the images
        // may be freed only after it.
        ShowModal();
        engine_.FreeWorkImage();
        engine_.FreeUndoImage();
    }
    // A member's temporary copy goes also when it could not be shown.
    if (FileNamePart(path) != FileNamePart(displayName))
        QFile::remove(path);
}

void ImageWindow::OpenSelectedDiskImage() {
    const QString file = panes_.selectedFile();
    if (TypeOfName(file) != ImageType::None)
        OpenImageWindow(file, file);
    if (view_)
        view_->ReleaseDrawing();
}

void ImageWindow::OpenFromFilePane(OpenTrigger trigger) {
    const bool guarded = trigger == OpenTrigger::DoubleClick;
    if (guarded) {
        if (state_.inCommand == 1)
            return;
        state_.inCommand = 1;
    }
    // The name must be longer than a dot and three letters: "a.gif" passes, ".gif" alone does not.
    if (panes_.FirstSelectedFile().size() > 4) {
        GiveUpPreview();
        OpenSelectedDiskImage();
    }
    // Only the double click set the flag, so only it clears it; Enter leaves the caller's value
    // alone.
    if (guarded)
        state_.inCommand = 0;
}

void ImageWindow::OpenDiskFile(const QString& path) {
    if (state_.inCommand == 1)
        return;
    state_.inCommand = 1;
    GiveUpPreview();
    // The path doubles as the display name, so the file-name parts match and OpenImageWindow does
    // not delete the user's file.
    OpenImageWindow(path, path);
    if (view_)
        view_->ReleaseDrawing();
    state_.inCommand = 0;
}

void ImageWindow::GiveUpPreview() {
    if (state_.previewLoaded) {
        engine_.FreeWorkImage();
        engine_.FreeUndoImage();
        preview_.ClearPreviewBox();
    }
    // The member menu works out its states each time it opens.
    state_.previewLoaded = false;
    // SetSaveEntriesFor reads this flag; left set, a disk file opened next would have "Save" and
    // every Save As entry disabled.
    preview_.SetShowingMember(false);
}

// Shows the work image the preview already loaded instead of loading the file again; only an
// archive member goes through openPreviewedMember.
void ImageWindow::PreviewBoxDoubleClicked() {
    if (state_.inCommand == 1 || !state_.previewLoaded || !view_)
        return;
    preview_.ClearPreviewBox();
    // Cleared before the checks below, so a second double click does nothing until another preview
    // is loaded.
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
    SetupImageWindow(file);
    DrawWorkImage(0, 0);
    SetSaveEntriesFor(file);
    engine_.CurrentImage().FileName = file;
    helpers_.BusyOff();
    // The images stay: the next load or "Clear" releases them.
    ShowModal();
}

// The image must be loaded first, because both the caption and the size are taken from
// CurrentImage.
void ImageWindow::SetupImageWindow(const QString& name) {
    SetCaption(ImageCaption(FileNamePart(name), engine_.CurrentImage()));
    SizeImageWindow();
    changes_.ResetChangeCount();
}

void ImageWindow::SizeImageWindow() {
    const ImageInfo& image = engine_.CurrentImage();
    const ImageWindowSize size = FitImageWindow(state_, image.Width, image.Height);
    scrollable_ = size.scrollable;
    // The position returns to the top-left, since an old offset could lie beyond the bounds of the
    // new size. This happens without a view too.
    scroll_ = ImageScroll{0, 0, size.maxOffsetX, size.maxOffsetY};
    if (view_) {
        view_->PlaceWindow(size.width, size.height);
        view_->PendingEvents();
    }
}

void ImageWindow::EnableSaveAsEntries() {
    saveAs_.fill(true);
}

void ImageWindow::DisableOwnTypeSaveAs(const QString& name) {
    const ImageMenuStates::SaveAs own = SaveAsEntryOf(SaveTypeOfName(name));
    // Types without an entry, such as HEIF, yield SaveAsCount, for which at() would throw.
    if (own != ImageMenuStates::SaveAsCount)
        saveAs_.at(own) = false;
}

void ImageWindow::SetSaveEntriesFor(const QString& name) {
    if (preview_.ShowingMember()) {
        save_ = false;
        saveAs_.fill(false);
        return;
    }
    // HEIC, HEIF and AVIF are read only: no "Save" over them.
    save_ = IsWritableType(SaveTypeOfName(name));
    // Everything is enabled first and the file's own type then taken out; the other order would
    // switch it back on. A GIF keeps its TransparentGif entry.
    EnableSaveAsEntries();
    DisableOwnTypeSaveAs(name);
}

void ImageWindow::SetSaveEntries() {
    SetSaveEntriesFor(engine_.CurrentImage().FileName);
}

void ImageWindow::SetCaption(const QString& caption) {
    if (view_)
        view_->SetCaption(caption);
}

void ImageWindow::DrawWorkImage(int32_t x, int32_t y) {
    if (!view_)
        return;
    view_->ClearDrawing();
    // A failed draw leaves the window white.
    if (engine_.SlotAllocated(Slot::Work) == 1)
        view_->ViewImage(engine_.WorkImage(), x, y);
    view_->Refresh();
}

// Unlike DrawWorkImage it neither clears nor refreshes, so RefreshWindow is needed to show the
// result at once.
void ImageWindow::ViewWorkImage() {
    if (view_ && engine_.SlotAllocated(Slot::Work) == 1)
        view_->ViewImage(engine_.WorkImage(), 0, 0);
}

void ImageWindow::RefreshWindow() {
    if (view_)
        view_->Refresh();
}

void ImageWindow::ShowModal() {
    // OpenDiskFile arrives here with 1: the flag is 0 while the window is up, or KeyDown and Leave
    // would return at once, and is 1 again afterwards. Callers must have checked view_, which is
    // used here without a test.
    const uint8_t openerFlag = state_.inCommand;
    state_.inCommand = 0;
    open_ = true;
    view_->ShowModal();
    open_ = false;
    state_.inCommand = openerFlag;
}

void ImageWindow::ScrollBy(int32_t dx, int32_t dy) {
    // With an offset of 100 and a maximum of 168, a step of 100 stops at 168. A step of 0, 0
    // simply redraws at the current position.
    scroll_.OffsetX = Clamp(int64_t{scroll_.OffsetX} + dx, scroll_.MaxOffsetX);
    scroll_.OffsetY = Clamp(int64_t{scroll_.OffsetY} + dy, scroll_.MaxOffsetY);
    DrawWorkImage(scroll_.OffsetX, scroll_.OffsetY);
}

void ImageWindow::KeyDown(ImageKey key, KeyModifiers modifiers) {
    // The window's own commands hold the images while they pause (a question, a prompt).
    if (!open_ || state_.inCommand == 1)
        return;
    const bool anyShift = modifiers.shift || modifiers.ctrl || modifiers.alt;
    switch (key) {
    case ImageKey::F1:
        return;
    case ImageKey::Escape:
        // Only a plain Escape leaves; with a modifier held it just redraws a scrollable image.
        if (!anyShift)
            Leave();
        else if (scrollable_)
            ScrollBy(0, 0);
        return;
    case ImageKey::Enter:
        view_->PopupImageCommands();
        return;
    default:
        break;
    }
    if (!scrollable_)
        return;
    const bool shiftOnly = modifiers.shift && !modifiers.ctrl && !modifiers.alt;
    // Shift alone gives the 100-pixel step; Shift with Ctrl or Alt stays at 10.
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
        scroll_.OffsetX = 0;
        scroll_.OffsetY = 0;
        ScrollBy(0, 0);
        break;
    default:
        ScrollBy(0, 0);
        break;
    }
}

void ImageWindow::RightButtonDown() {
    if (open_ && state_.inCommand == 0)
        view_->PopupImageCommands();
}

void ImageWindow::WheelTurned(int32_t angleX, int32_t angleY, KeyModifiers modifiers) {
    if (!open_ || state_.inCommand == 1 || !scrollable_)
        return;
    // Only a purely vertical turn is swapped, so a wheel that already reports a sideways angle
    // keeps its direction.
    if (modifiers.shift && angleX == 0)
        std::swap(angleX, angleY);
    // Turning away from the user (a positive angle) shows the part above or to the left.
    const auto pixels = [](int32_t angle) {
        // One notch of 120 gives -120 * 60 / 120 = -60 pixels. Multiplying first keeps part
        // notches: an angle of 60 gives -30, where dividing first would give 0.
        return static_cast<int32_t>(-int64_t{angle} * kWheelNotchPixels / kWheelNotch);
    };
    ScrollBy(pixels(angleX), pixels(angleY));
}

void ImageWindow::Leave() {
    if (!open_ || state_.inCommand == 1)
        return;
    if (saving_.AskToSaveChanges(preview_.ShowingMember()) == LeaveAnswer::Stay)
        return;
    // Hiding makes the view's ShowModal return, which hands control back to the opener and its
    // clean-up.
    view_->Hide();
}

} // namespace vimo

#pragma once
// formImage, the modal window that shows the working image at full size: opening it from a
// file, from the file pane and from the preview box, its caption and size, scrolling by keys
// and wheel, the "Image Commands" pop-up's save entries, and leaving it. No widgets here: the
// window is reached through ImageWindowView, which the forms implement and tests fake; the
// window's commands (effects, undo, resize, reductions, saving) are ImageCommands and
// SaveCommands, which see the window as an ImageView.

#include "browser/disk_panes.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_engine.h"
#include "image/image_view.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace vimo {

class ImageCommands;
class Preview;
class SaveCommands;

// The window itself, as the logic drives it. Drawing goes to the window's persistent
// drawing, which the window shows whenever it is painted; only the logic's calls touch the
// images.
class ImageWindowView {
public:
    virtual ~ImageWindowView() = default;

    virtual void SetCaption(const QString& caption) = 0;
    // Puts the window at the screen's top-left corner with this outer size in pixels (the
    // borders and the caption bar included).
    virtual void PlaceWindow(int32_t width, int32_t height) = 0;
    // Fills the persistent drawing with the background (white).
    virtual void ClearDrawing() = 0;
    // Draws the image onto the persistent drawing with image point (x, y) at its top-left;
    // returns viewimage's code.
    virtual int32_t ViewImage(const imglib::ImageDescriptor& image, int32_t x, int32_t y) = 0;
    // Shows the persistent drawing now.
    virtual void Refresh() = 0;
    // Drops the persistent drawing (the window is closed).
    virtual void ReleaseDrawing() = 0;
    // Lets pending events run.
    virtual void PendingEvents() = 0;
    // Shows the window modally; returns when Hide() was called.
    virtual void ShowModal() = 0;
    virtual void Hide() = 0;
    // Opens the "Image Commands" pop-up at the pointer; returns when it closed.
    virtual void PopupImageCommands() = 0;
};

// The keys the window acts on; every other key is Other.
enum class ImageKey { F1, Escape, Enter, Left, Right, Up, Down, PageUp, PageDown, Home, Other };

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// Which entries of the "Image Commands" pop-up are enabled; every other entry always is.
struct ImageMenuStates {
    // The order of the seven Save As entries in the pop-up.
    enum SaveAs { Bmp, Gif, TransparentGif, Jpg, Pcx, Tga, Tif, Png, Webp, SaveAsCount };
    bool save = false;
    std::array<bool, SaveAsCount> saveAs{};
    bool undo = false;
};

// The scroll position: the image point at the window's top-left and its upper bounds.
struct ImageScroll {
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    int32_t MaxOffsetX = 0;
    int32_t MaxOffsetY = 0;
};

// The outer size of the window for an image on a screen, and the scroll bounds it leaves.
struct ImageWindowSize {
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxOffsetX = 0;
    int32_t maxOffsetY = 0;
    bool scrollable = false;
};
// The image plus two borders wide and plus two frames and the caption high, at most the
// screen; a screen without known values counts as 640 x 480.
ImageWindowSize FitImageWindow(const AppState& state, int32_t imageWidth, int32_t imageHeight);

class ImageWindow : public ImageView {
public:
    // Pixels the image moves for one notch of a mouse wheel.
    static constexpr int32_t kWheelNotchPixels = 60;

    // Every part outlives the window.
    ImageWindow(AppState& state, CommandHelpers& helpers, ImageEngine& engine,
                ImageCommands& changes, SaveCommands& saving, Preview& preview, DiskPanes& panes);
    ImageWindow(const ImageWindow&) = delete;
    ImageWindow& operator=(const ImageWindow&) = delete;
    ~ImageWindow() override;

    // The window's widget (or a test's fake); nullptr until the forms attach one. Without a
    // view nothing opens.
    void SetWindowView(ImageWindowView* view) { view_ = view; }

    // The double click on the preview box for a previewed archive member (it fetches the
    // member and calls OpenImageWindow); without it that double click does nothing more.
    std::function<void()> openPreviewedMember;

    // Loads the file at path under the display name and shows it; returns when the window
    // closes, after releasing both images. A path whose file-name part differs from the
    // display name's is a member's temporary copy and is deleted then.
    void OpenImageWindow(const QString& path, const QString& displayName);
    // Opens the pane's selected file when it is a graphic of one of the six types.
    void OpenSelectedDiskImage();
    // The file pane's double click (under the command flag) and Enter (without it).
    void OpenFromFilePane(OpenTrigger trigger);
    // A disk file the file pane does not list (hidden, or of no known type), opened under the
    // command flag as a double click on it would be; a file of no known type is named an
    // invalid graphic file by the load.
    void OpenDiskFile(const QString& path);
    // The double click on the preview box.
    void PreviewBoxDoubleClicked();

    // Caption, size and change count for an image opened under the name.
    void SetupImageWindow(const QString& name);
    // "Save" and the Save As entries as the window sets them when it opens.
    void EnableSaveAsEntries();
    void DisableOwnTypeSaveAs(const QString& name);

    // The window's key-down handler and right button.
    void KeyDown(ImageKey key, KeyModifiers modifiers);
    void RightButtonDown();
    // A wheel turn in eighths of a degree (120 a notch), as the window reports it; vertical
    // turns scroll across while Shift is held.
    void WheelTurned(int32_t angleX, int32_t angleY, KeyModifiers modifiers);
    // Esc, "Cancel" of the pop-up, and the window manager's close: the unsaved-changes
    // question, then the window hides unless it answered to stay.
    void Leave();

    const ImageScroll& scroll() const { return scroll_; }
    bool ImageScrollable() const { return scrollable_; }
    bool open() const { return open_; }
    // The pop-up's states, for the moment it shows ("Undo" follows the image commands).
    ImageMenuStates menuStates() const;

    // ImageView: what the image commands draw and set.
    void ViewWorkImage() override;
    void RefreshWindow() override;
    void DrawWorkImage(int32_t x, int32_t y) override;
    void SizeImageWindow() override;
    void SetSaveEntries() override;
    void SetCaption(const QString& caption) override;
    void SetUndoEntryEnabled(bool) override {}

private:
    // Before a disk file opens: the preview's images go, and the preview stops being a member's.
    void GiveUpPreview();
    // Sets the save entries for the image's name (none for an archive member).
    void SetSaveEntriesFor(const QString& name);
    // Shows the window modally until it is left. The window's commands run under the
    // command flag themselves, so it is clear while the window is up; the opener's own
    // flag is given back afterwards.
    void ShowModal();
    // Moves the scroll position (clamped) and draws from there.
    void ScrollBy(int32_t dx, int32_t dy);

    AppState& state_;
    CommandHelpers& helpers_;
    ImageEngine& engine_;
    ImageCommands& changes_;
    SaveCommands& saving_;
    Preview& preview_;
    DiskPanes& panes_;
    ImageWindowView* view_ = nullptr;
    ImageScroll scroll_;
    bool scrollable_ = false;
    bool open_ = false;
    bool save_ = false;
    std::array<bool, ImageMenuStates::SaveAsCount> saveAs_{};
};

} // namespace vimo

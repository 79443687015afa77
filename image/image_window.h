#pragma once
// formImage, the modal window that shows the working image: opening it from a file, from the
// file pane and from the preview box, its caption and size, zooming and scrolling by keys, wheel,
// dragging and scroll bars, the next and previous picture, the "Image Commands" pop-up's save
// entries, and leaving it. No widgets here: the
// window is reached through ImageWindowView, which the forms implement and tests fake; the
// window's commands (effects, undo, resize, reductions, saving) are ImageCommands and
// SaveCommands, which see the window as an ImageView.

#include "browser/disk_panes.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_engine.h"
#include "image/image_view.h"
#include "image/zoom_view.h"

#include <QPointF>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace vimo {

class ImageCommands;
class Preview;
class SaveCommands;

// Where a scroll bar of the window stands, in device pixels of the shown picture.
struct ScrollBarState {
    bool shown = false;
    int32_t value = 0;
    int32_t maximum = 0;
    int32_t page = 0;
};

// The window itself, as the logic drives it. Drawing goes to the window's persistent
// drawing, which the window shows whenever it is painted; only the logic's calls touch the
// images. Sizes are in device pixels: one picture pixel is one of them at one to one.
class ImageWindowView {
public:
    virtual ~ImageWindowView() = default;

    virtual void SetCaption(const QString& caption) = 0;
    // Puts the window at the top-left corner of its screen's available area with this outer
    // size (the borders and the caption bar included); a window the user maximised keeps its
    // size.
    virtual void PlaceWindow(int32_t width, int32_t height) = 0;
    // The room of the window's screen less its panels; empty when it is not known.
    virtual QSize AvailableArea() const = 0;
    // The client area as it is now, and the thickness of a scroll bar.
    virtual QSize ClientSize() const = 0;
    virtual int32_t ScrollBarExtent() const = 0;
    // Fills the persistent drawing with the background (white).
    virtual void ClearDrawing() = 0;
    // Makes the persistent drawing what the view shows of the picture (RenderZoomed, the
    // zoom state's view size); false when it cannot be made.
    virtual bool DrawPicture(const imglib::ImageDescriptor& picture, const ZoomPyramid& pyramid,
                             const ZoomState& zoom) = 0;
    // Shows or hides the two scroll bars and sets where they stand.
    virtual void SetScrollBars(const ScrollBarState& across, const ScrollBarState& down) = 0;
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

// The keys the window acts on; every other key is Other. Fit is "F", OneToOne "1", ZoomIn "+"
// and "=", ZoomOut "-".
enum class ImageKey {
    F1,
    Escape,
    Enter,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    Fit,
    OneToOne,
    ZoomIn,
    ZoomOut,
    Other
};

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

// The scroll position: the point of the shown picture at the view's top-left and its upper
// bounds, in device pixels (picture pixels at one to one).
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
// The image plus two borders wide and plus two frames and the caption high, at most the room:
// the available area when it is known, else the start-up's screen, else 640 x 480. Where the
// image scrolls along one axis only, the other axis gets room for the scroll bar
// (scrollBarExtent) as well, so that the image still fits along it.
ImageWindowSize FitImageWindow(const AppState& state, int32_t imageWidth, int32_t imageHeight,
                               QSize available = {}, int32_t scrollBarExtent = 0);

class ImageWindow : public ImageView {
public:
    // Device pixels the view moves for one notch of a mouse wheel.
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
    // Ctrl+Right and Ctrl+Left while an archive member shows: whether the member list has a
    // line step lines from its current one, and opening that member as a double click on
    // its line does (it comes back to OpenImageWindow, which shows it in the open window).
    // Without them those keys only beep for a member.
    std::function<bool(int step)> hasMemberAt;
    std::function<void(int step)> openMemberAt;

    // Loads the file at path under the display name and shows it; returns when the window
    // closes, after releasing both images. A path whose file-name part differs from the
    // display name's is a member's temporary copy and is deleted then. Called while the
    // window is open (the next or previous picture), it shows the file in the open window
    // and returns at once.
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
    // turns scroll across while Shift is held. With Ctrl a turn zooms in (away from the user)
    // or out about at, the view point under the pointer in device pixels.
    void WheelTurned(int32_t angleX, int32_t angleY, KeyModifiers modifiers, QPointF at = {});
    // Dragging with the left button: the view follows the pointer (device pixels).
    void DragStarted(QPointF at);
    void DragMoved(QPointF at);
    void DragEnded();
    // A scroll bar was moved to value (ScrollBarState's units).
    void ScrollBarMoved(Qt::Orientation bar, int32_t value);
    // The client area changed size or device pixel ratio (the user resized or maximised the
    // window, it moved to another screen): the view is laid out and drawn anew, keeping the
    // picture point at its top-left. False while one of the window's commands pauses: the
    // images are not touched then, and the view is laid out at the next draw.
    bool ViewResized();
    // Esc, "Cancel" of the pop-up, and the window manager's close: the unsaved-changes
    // question, then the window hides unless it answered to stay.
    void Leave();

    ImageScroll scroll() const;
    // Whether the shown picture is larger than the view (the keys scroll then).
    bool ImageScrollable() const { return zoom_.LargerThanView(); }
    const ZoomState& zoom() const { return zoom_; }
    bool open() const { return open_; }
    // The pop-up's states, for the moment it shows ("Undo" follows the image commands).
    ImageMenuStates menuStates() const;

    // ImageView: what the image commands draw and set. Each change of the picture draws with
    // the view's zoom and position (clamped); SizeImageWindow gives the opening's view.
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
    void ScrollBy(int64_t dx, int64_t dy);
    void ScrollTo(int64_t x, int64_t y);
    // The view as a picture opens: one to one at the top-left, or fitted when the user's
    // setting asks for it and the picture is larger than the window.
    void ResetView();
    // Which scroll bars show and the view size they leave, as scroll areas do it.
    void LayOut();
    // Fits the picture into the whole client area.
    void FitToWindow();
    void StepZoom(bool in, double x, double y);
    // The working image changed: the reduced copies are made anew when next needed.
    void PictureChanged();
    // Draws what the view shows and sets the scroll bars; Redraw shows the drawing as well.
    void Draw();
    void Redraw();
    // Ctrl+Right (1) and Ctrl+Left (-1): after the unsaved-changes question, the next or
    // previous picture of the shown one's folder, or of the member list.
    void OpenNeighbour(int step);
    // The picture step places from the shown disk file in its folder's list; empty for none.
    QString NeighbourFile(int step) const;
    // OpenImageWindow while the window is open.
    void ShowInOpenWindow(const QString& path, const QString& displayName);

    AppState& state_;
    CommandHelpers& helpers_;
    ImageEngine& engine_;
    ImageCommands& changes_;
    SaveCommands& saving_;
    Preview& preview_;
    DiskPanes& panes_;
    ImageWindowView* view_ = nullptr;
    ZoomState zoom_;
    ZoomPyramid pyramid_;
    bool pyramidStale_ = true;
    // A resize came while a command paused; laid out at the next draw.
    bool layoutPending_ = false;
    bool dragging_ = false;
    QPointF dragAt_;
    // Ctrl+wheel turns not yet a whole notch (touchpads turn in small steps).
    int32_t zoomTurn_ = 0;
    // The disk file shown, or the one last tried (next and previous go on from there).
    QString shownFile_;
    bool open_ = false;
    bool save_ = false;
    std::array<bool, ImageMenuStates::SaveAsCount> saveAs_{};
};

} // namespace vimo

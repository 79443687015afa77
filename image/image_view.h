#pragma once
// The image window as the image commands see it. The window implements these; tests fake
// them. Without a view (the command-line program) the commands change the images alone.

#include <QString>
#include <cstdint>

namespace vimo {

class ImageView {
public:
    virtual ~ImageView() = default;

    // WorkImage changed (an effect, undo): draws it with the view's zoom and position.
    virtual void ViewWorkImage() = 0;
    virtual void RefreshWindow() = 0;
    // WorkImage changed size or depth (resize, colour reduction): clears the window and draws
    // it anew with the view's zoom and position, clamped to the picture (after
    // SizeImageWindow, the opening's view). The commands pass 0, 0, the corner an unscrolled
    // window showed; a window that zooms and scrolls keeps its own position instead, so a
    // reduction keeps it as an effect does.
    virtual void DrawWorkImage(int32_t x, int32_t y) = 0;
    // Sizes the window to CurrentImage and gives it the opening's view (one to one at the
    // top-left corner, or fitted when the user asks for large pictures to open fitted).
    virtual void SizeImageWindow() = 0;
    // Sets "Save" and the Save As entries as when the window opens.
    virtual void SetSaveEntries() = 0;
    virtual void SetCaption(const QString& caption) = 0;
    // The "Edit" submenu's "Undo" entry follows the commands' state through this.
    virtual void SetUndoEntryEnabled(bool enabled) = 0;
};

} // namespace vimo

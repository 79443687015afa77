#pragma once
// The image window as the image commands see it. The window implements these; tests fake
// them. Without a view (the command-line program) the commands change the images alone.

#include <QString>
#include <cstdint>

namespace vimo {

class ImageView {
public:
    virtual ~ImageView() = default;

    // Draws WorkImage at offset 0, 0 over the window without clearing it first; the scroll
    // offsets are not changed.
    virtual void ViewWorkImage() = 0;
    virtual void RefreshWindow() = 0;
    // Clears the window, then draws WorkImage with image point (x, y) at its top-left.
    virtual void DrawWorkImage(int32_t x, int32_t y) = 0;
    // Sizes the window to CurrentImage and resets the scroll offsets.
    virtual void SizeImageWindow() = 0;
    // Sets "Save" and the Save As entries as when the window opens.
    virtual void SetSaveEntries() = 0;
    virtual void SetCaption(const QString& caption) = 0;
    // The "Edit" submenu's "Undo" entry follows the commands' state through this.
    virtual void SetUndoEntryEnabled(bool enabled) = 0;
};

} // namespace vimo

#pragma once
// What the shell logic needs of the main window. FormMain implements it; tests fake it.

#include <QString>

namespace vimo {

// The Options menu's items: the three flags of vimo20.opt, then the settings of the user's
// settings file.
enum class OptionItem { AboutAnimation, DeleteVerify, AutoPreview, Thumbnails, FitLargePictures };

class MainView {
public:
    virtual ~MainView() = default;

    virtual void setCaption(const QString& caption) = 0;
    virtual void setOptionChecked(OptionItem item, bool checked) = 0;
    virtual void setFilePattern(const QString& pattern) = 0;
    // Shows the window maximised at the top-left corner of the screen.
    virtual void showMaximisedAtOrigin() = 0;
    // The path the folder pane shows (as the pane gives it; may lack the trailing "/").
    virtual QString folderPanePath() const = 0;
    // The drive pane's current drive (a mount point).
    virtual QString currentDrive() const = 0;
    // Screen measures in pixels, and the display depth in bits per pixel.
    virtual int screenWidthPx() const = 0;
    virtual int screenHeightPx() const = 0;
    virtual int screenDepth() const = 0;
    virtual int borderWidthPx() const = 0;
    virtual int frameHeightPx() const = 0;
    virtual int captionHeightPx() const = 0;
    // Hides and releases every secondary window (dialogs, image window, pop-up form).
    virtual void unloadSecondaryWindows() = 0;
    // Ends the program's event loop.
    virtual void endProgram() = 0;
};

} // namespace vimo

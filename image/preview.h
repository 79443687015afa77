#pragma once
// The preview box of the main window: fitting an image into it, previewing the file pane's
// selected disk file (the "Preview" command and the automatic preview on a click), "Clear",
// and the JPEG preview stored with each archive member. No widgets here: the box and its
// frame are reached through PreviewView, which the forms implement and tests fake.

#include "image/lib/imglib.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vimo {

class CommandHelpers;
class ImageEngine;

// The preview box keeps this size; its frame is resized to the preview plus the margin on
// every side, so that the frame clips the box to the preview.
constexpr int32_t kPreviewBoxWidth = 177;
constexpr int32_t kPreviewBoxHeight = 134;
constexpr int32_t kPreviewFrameMargin = 8;
// Quality of the JPEG preview stored with each member.
constexpr int32_t kPreviewJpegQuality = 80;

// The preview size of an image: 177 wide and the height to scale, or, when that is taller
// than 134, 134 high and the width to scale; halves round to the even neighbour. False on a
// width of 0 or an overflow; then previewWidth is 177 and previewHeight is left untouched.
bool FitPreviewSize(int32_t imageWidth, int32_t imageHeight, int32_t& previewWidth,
                    int32_t& previewHeight);

// Bits per pixel of a preview of the type code: 24 for JPG and TGA, 8 for the other four
// graphic types, 0 for a code of no graphic type.
int32_t PreviewDepth(const QString& typeCode);

// The preview box and its frame, as the logic sees them.
class PreviewView {
public:
    virtual ~PreviewView() = default;
    // Draws the picture (of the preview's size) at the box's top-left corner, on white;
    // returns viewimage's code (on failure the box stays empty). The drawing is the box's
    // own (PreviewPicture), so the logic needs no drawing library.
    virtual int32_t showPreview(const imglib::ImageDescriptor& picture) = 0;
    // Empties the box; the box and its frame keep their sizes.
    virtual void clearPreview() = 0;
    // Sizes the frame around the box, in twips.
    virtual void setFrameSize(int32_t widthTwips, int32_t heightTwips) = 0;
};

class Preview {
public:
    // Full path of the first file selected in the file pane (setting the pane's selected
    // file), or empty when none is selected.
    using FirstSelectedFile = std::function<QString()>;

    // helpers, engine and view must outlive the preview.
    Preview(CommandHelpers& helpers, ImageEngine& engine, PreviewView& view,
            FirstSelectedFile firstSelectedFile);

    // FitPreviewSize; the outcome is also left in lastResult (0 success, 1 failure). With
    // frameOption 1 a successful fit sizes the frame to the preview plus the margins.
    bool FitPreview(int32_t imageWidth, int32_t imageHeight, int32_t& previewWidth,
                    int32_t& previewHeight, int frameOption);

    // Writes WorkImage as a JPEG of quality 80; returns savejpg's code (callers need not
    // look at it).
    int32_t WritePreviewJpeg(const QString& path);
    // The same through a descriptor open for writing (savejpgfd), which the caller keeps.
    int32_t WritePreviewJpeg(int descriptor);

    // "Preview" of the file pane's pop-up menu: previews the selected file and keeps it whole
    // in WorkImage (with a copy in UndoImage), so that it can be opened at full size.
    void PreviewCommand();
    // A click in the file pane: previews the selected file when the option is on and no
    // command runs; keeps no full image.
    void AutoPreview();
    // "Clear": empties the box and releases a full image the "Preview" command kept.
    void ClearCommand();

    // Empties the box (for the commands that replace or drop a preview).
    void ClearPreviewBox() { view_.clearPreview(); }
    // Empties the box and draws PreviewImage into it at its own size; returns viewimage's
    // code (on failure the box stays empty).
    int32_t DrawPreviewImage();

    // The mark "the previewed or opened image is an archive member".
    bool ShowingMember() const { return showingMember_; }
    void SetShowingMember(bool showing) { showingMember_ = showing; }

    // The disk file whose whole image the last "Preview" kept in WorkImage.
    const QString& PreviewedFile() const { return previewedFile_; }

private:
    CommandHelpers& helpers_;
    ImageEngine& engine_;
    PreviewView& view_;
    FirstSelectedFile firstSelectedFile_;
    bool showingMember_ = false;
    QString previewedFile_;
};

} // namespace vimo

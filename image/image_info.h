#pragma once
// "Show Info": a graphic file's dimensions, size on disk and bits per pixel in a plain box,
// read from the file's header without loading the image. Disk files come from the file
// pane's selection; archive members are written to a temporary file first and described
// under their own name.

#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

namespace vimo {

class DiskPanes;
class ImageEngine;

// "Dimensions: 640 x 480; Size: 308,278 bytes;   Bits/Pixels: 8": the size with the
// locale's thousands separator, one space before a bits value that is not negative.
QString ImageInfoText(int32_t width, int32_t height, int64_t size, int32_t bitsPerPixel,
                      const QLocale& locale = QLocale());

// What the box shows: its caption and its text.
struct ImageInfoLines {
    QString caption;
    QString text;
};

class ImageInfoBox {
public:
    // Every part outlives the box.
    ImageInfoBox(AppState& state, CommandHelpers& helpers, ImageEngine& engine);

    // The caption and text for the file at path, measured as the type code's type. A file
    // that is not a valid graphic of its type, or of none of the six, shows 0 for width,
    // height and bits, with its true size. Nothing for an empty path.
    std::optional<ImageInfoLines> Describe(const QString& typeCode, const QString& path,
                                           const QString& caption);
    // Describe, shown in a box with OK only and no icon; returns when it is closed.
    void ShowImageInfo(const QString& typeCode, const QString& path, const QString& caption);
    // "Show Info" of the file pane: its first selected file, captioned with its file name.
    void ShowDiskFileInfo(DiskPanes& panes);

private:
    AppState& state_;
    CommandHelpers& helpers_;
    ImageEngine& engine_;
};

} // namespace vimo

#pragma once
// "Show Info": a graphic file's dimensions, size on disk and bits per pixel in a plain box,
// read from the file's header without loading the image. Disk files come from the file
// pane's selection; archive members are written to a temporary file first and described
// under their own name. Where the file records them, the camera's details follow on lines of
// their own.

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/lib/exif.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace vimo {

class DiskPanes;
class ImageEngine;

// "Dimensions: 640 x 480; Size: 308,278 bytes;   Bits/Pixels: 8": the size with the
// locale's thousands separator, one space before a bits value that is not negative.
QString ImageInfoText(int32_t width, int32_t height, int64_t size, int32_t bitsPerPixel,
                      const QLocale& locale = QLocale());

// The camera's details as Show Info adds them, each a line, those the file records:
// "Taken: 2024-05-01 10:22:33", "Camera: MAKER MODEL" and "Exposure: 1/125 s, f/2.8, ISO 100,
// 4.2 mm" (the exposure's parts that exist, in that order). An exposure under a second is
// 1/N s with N rounded; one of a second or more is in seconds to one decimal, without ".0"
// ("2 s", "2.5 s"); the f-number and focal length take one decimal.
QStringList CameraDetailLines(const imglib::exif::CameraDetails& details);

// What the box shows: its caption and its text, and the camera's details.
struct ImageInfoLines {
    QString caption;
    QString text;
    QStringList details;

    // The box's message: the text, then each detail on a line of its own.
    QString BoxText() const;
    // The console's form: "caption TAB text" on one line, then each detail on a line of its
    // own that starts with a TAB; no line break at the end.
    QString ConsoleText() const;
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

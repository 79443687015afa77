/*
 * Builds the text that describes a graphic file and shows it in a box. Describe joins two
 * independent sources: the engine's record for the type code, which gives width, height and bits,
 * and the file on disk, which gives the byte count and camera details. The free functions only
 * format values, so the text can be made without a window. ShowImageInfo passes the result to the
 * box, and ShowDiskFileInfo feeds it from the file pane while holding the command guard.
 */
#include "image/image_info.h"

#include "browser/disk_panes.h"
#include "browser/file_helpers.h"
#include "core/image_types.h"
#include "image/image_engine.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace vimo {

QString ImageInfoText(int32_t width, int32_t height, int64_t size, int32_t bitsPerPixel,
                      const QLocale& locale) {
    // The size always carries thousands separators, also where the locale leaves them out
    // by default (the C locale).
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString bits = bitsPerPixel < 0 ? QString::number(bitsPerPixel)
                                          : QLatin1Char(' ') + QString::number(bitsPerPixel);
    return QStringLiteral("Dimensions: ") + QString::number(width) + QStringLiteral(" x ") +
           QString::number(height) + QStringLiteral("; Size: ") +
           grouped.toString(static_cast<qlonglong>(size)) +
           QStringLiteral(" bytes;   Bits/Pixels:") + bits;
}

namespace {

// One decimal, without a trailing ".0" when `dropWholeDecimal`.
QString OneDecimal(double value, bool dropWholeDecimal) {
    // Rounding comes before the whole-number test so that both see the printed value: 1.96 becomes
    // 2.0 and gives "2", where the raw value would fail the test and print "2.0".
    const double rounded = std::round(value * 10) / 10;
    if (dropWholeDecimal && rounded == std::floor(rounded))
        return QString::number(static_cast<qlonglong>(rounded));
    return QString::number(rounded, 'f', 1);
}

// Both numbers must be above zero, since each is a divisor in one of the branches;
// CameraDetailLines checks this before calling.
QString ExposureTime(uint32_t numerator, uint32_t denominator) {
    if (numerator >= denominator)
        return OneDecimal(static_cast<double>(numerator) / denominator, true) +
               QStringLiteral(" s");
    // 10/1250 gives 125 and so "1/125 s"; 3/10 gives 3.33 and so "1/3 s".
    const auto reciprocal = static_cast<qlonglong>(
        std::llround(static_cast<double>(denominator) / static_cast<double>(numerator)));
    return QStringLiteral("1/") + QString::number(reciprocal) + QStringLiteral(" s");
}

} // namespace

QStringList CameraDetailLines(const imglib::exif::CameraDetails& details) {
    QStringList lines;
    if (!details.taken.empty())
        lines << QStringLiteral("Taken: ") + QString::fromStdString(details.taken);
    // Trimming removes the joining space when the make or model is missing; with both empty
    // nothing remains, and the line is left out.
    const QString camera = (QString::fromStdString(details.make) + QLatin1Char(' ') +
                            QString::fromStdString(details.model))
                               .trimmed();
    if (!camera.isEmpty())
        lines << QStringLiteral("Camera: ") + camera;
    // The parts are gathered in their own list so that commas stand only between those present,
    // and the label appears only if there is at least one.
    QStringList exposure;
    if (details.exposureNumerator > 0 && details.exposureDenominator > 0)
        exposure << ExposureTime(details.exposureNumerator, details.exposureDenominator);
    if (details.fNumber > 0)
        exposure << QStringLiteral("f/") + OneDecimal(details.fNumber, false);
    if (details.iso > 0)
        exposure << QStringLiteral("ISO ") + QString::number(details.iso);
    if (details.focalLength > 0)
        exposure << OneDecimal(details.focalLength, false) + QStringLiteral(" mm");
    if (!exposure.isEmpty())
        lines << QStringLiteral("Exposure: ") + exposure.join(QStringLiteral(", "));
    return lines;
}

QString ImageInfoLines::BoxText() const {
    // Without the empty check, a file with no details would end its text in a stray line break.
    return details.isEmpty() ? text : text + QLatin1Char('\n') + details.join(QLatin1Char('\n'));
}

QString ImageInfoLines::ConsoleText() const {
    QString lines = caption + QLatin1Char('\t') + text;
    for (const QString& detail : details)
        lines += QStringLiteral("\n\t") + detail;
    return lines;
}

ImageInfoBox::ImageInfoBox(AppState& state, CommandHelpers& helpers, ImageEngine& engine)
    : state_(state), helpers_(helpers), engine_(engine) {}

std::optional<ImageInfoLines> ImageInfoBox::Describe(const QString& typeCode, const QString& path,
                                                     const QString& caption) {
    if (path.isEmpty())
        return std::nullopt;
    InfoSize size;
    // A failed query leaves nothing of this file in the record: its numbers would be
    // another file's.
    if (engine_.QueryImageInfo(typeCode, path) == imglib::kOk)
        size = engine_.InfoRecordSize(typeCode).value_or(InfoSize{});
    const QFileInfo file(path);
    const int64_t bytes = file.exists() ? file.size() : 0;
    // A folder exists but is not a file, so it gets a size and no camera lines. The encoded name
    // is a temporary that lives until the whole expression ends, which covers the call reading it.
    const QStringList details = file.isFile() ? CameraDetailLines(imglib::exif::ReadCameraDetails(
                                                    QFile::encodeName(path).constData()))
                                              : QStringList();
    return ImageInfoLines{caption, ImageInfoText(size.width, size.height, bytes, size.bitsPerPixel),
                          details};
}

void ImageInfoBox::ShowImageInfo(const QString& typeCode, const QString& path,
                                 const QString& caption) {
    const std::optional<ImageInfoLines> info = Describe(typeCode, path, caption);
    if (info)
        helpers_.ui().box(BoxStyle::Plain, info->BoxText(), info->caption);
}

void ImageInfoBox::ShowDiskFileInfo(DiskPanes& panes) {
    // Holds the command flag itself, so it never clears the flag of a command that pauses.
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    // An empty path needs no check here: Describe returns nothing for it and no box opens.
    const QString path = panes.FirstSelectedFile();
    ShowImageInfo(FileTypeCode(path), path, FileNamePart(path));
}

} // namespace vimo

#include "image/image_info.h"

#include "browser/disk_panes.h"
#include "browser/file_helpers.h"
#include "core/image_types.h"
#include "image/image_engine.h"

#include <QFileInfo>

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
    return ImageInfoLines{caption,
                          ImageInfoText(size.width, size.height, bytes, size.bitsPerPixel)};
}

void ImageInfoBox::ShowImageInfo(const QString& typeCode, const QString& path,
                                 const QString& caption) {
    const std::optional<ImageInfoLines> info = Describe(typeCode, path, caption);
    if (info)
        helpers_.ui().box(BoxStyle::Plain, info->text, info->caption);
}

void ImageInfoBox::ShowDiskFileInfo(DiskPanes& panes) {
    // Holds the command flag itself, so it never clears the flag of a command that pauses.
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    const QString path = panes.FirstSelectedFile();
    ShowImageInfo(FileTypeCode(path), path, FileNamePart(path));
}

} // namespace vimo

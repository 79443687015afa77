// Draws the program's artwork into a build folder:
//   animate/vimo000.bmp .. vimo059.bmp   the About box's animation, 24-bit BMP
//   icons/hicolor/NxN/apps/vimoview.png  the program's icon at the desktop's usual sizes
// The BMPs are written by our own imaging library, the one that reads them back at run time.
//
//   vimo_make_art OUTPUT_FOLDER

#include "app/art/program_art.h"
#include "image/lib/imglib.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

bool SaveBmp(const QImage& picture, const QString& path) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    imglib::ImageDescriptor image{};
    if (imglib::allocimage(&image, rgb.width(), rgb.height(), 24) != imglib::kOk)
        return false;
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(image.pixels + size_t(y) * image.stride, rgb.constScanLine(y),
                    size_t(rgb.width()) * 3);
    const int32_t code = imglib::savebmp(QFile::encodeName(path).constData(), &image, 0);
    imglib::freeimage(&image);
    return code == imglib::kOk;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vimo_make_art OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QFile::decodeName(argv[1]));
    if (!out.mkpath(QStringLiteral("animate"))) {
        std::fprintf(stderr, "vimo_make_art: cannot make %s/animate\n", argv[1]);
        return 1;
    }
    for (int frame = 0; frame < vimo::kAnimationFrameCount; ++frame) {
        const QString path =
            out.filePath(QStringLiteral("animate/vimo%1.bmp").arg(frame, 3, 10, QChar('0')));
        if (!SaveBmp(vimo::DrawAnimationFrame(frame), path)) {
            std::fprintf(stderr, "vimo_make_art: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(size);
        const QString path = out.filePath(folder + QStringLiteral("/vimoview.png"));
        if (!out.mkpath(folder) || !vimo::DrawProgramIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "vimo_make_art: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

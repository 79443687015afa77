// Draws the program's artwork into a build folder:
//   animate/vimo000.bmp .. vimo059.bmp   the About box's animation, 24-bit BMP
//   icons/hicolor/NxN/apps/vimoview.png  the program's icon at the desktop's usual sizes
//   icons/hicolor/scalable/apps/vimoview.svg  the same drawing as vector paths
// The BMPs are written by our own imaging library, the one that reads them back at run time.
//
//   vimo_make_art OUTPUT_FOLDER

#include "app/art/program_art.h"
#include "image/lib/imglib.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include <cstdio>
#include <cstring>

namespace {

bool SaveBmp(const QImage& picture, const QString& path) {
    return vimo::SavePictureAsBmp(picture, path) == imglib::kOk;
}

// The icon's drawing code painted onto an SVG generator, so the scalable icon is the very
// picture of the PNGs. The file is written whole or not at all.
bool SaveSvgIcon(const QString& path) {
    constexpr int kSize = 256;
    const QString part = path + QStringLiteral(".part");
    {
        // The generator closes its file when it goes, before the rename below.
        QSvgGenerator svg;
        svg.setFileName(part);
        svg.setSize(QSize(kSize, kSize));
        svg.setViewBox(QRect(0, 0, kSize, kSize));
        svg.setTitle(QStringLiteral("vimoview"));
        svg.setDescription(QStringLiteral("A colour wheel inside a strip of film"));
        QPainter painter;
        if (!painter.begin(&svg))
            return false;
        vimo::PaintProgramIcon(painter, kSize);
        if (!painter.end())
            return false;
    }
    QFile::remove(path);
    return QFile::rename(part, path);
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
    const QString folder = QStringLiteral("icons/hicolor/scalable/apps");
    const QString svgPath = out.filePath(folder + QStringLiteral("/vimoview.svg"));
    if (!out.mkpath(folder) || !SaveSvgIcon(svgPath)) {
        std::fprintf(stderr, "vimo_make_art: cannot write %s\n", qPrintable(svgPath));
        return 1;
    }
    return 0;
}

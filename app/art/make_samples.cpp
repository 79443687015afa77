// Draws the demo folder's sample pictures: six subjects (patterns, gradients and lettering, all
// drawn here) saved by our own imaging library, each in three of the six types, so that every
// type has three samples, and two of them also as PNG and WebP. A seventh, a portrait "phone
// photo", is written as a camera writes one: a JPEG stored on its side with an EXIF block that
// turns it upright and names the camera and exposure, and a HEIC with an embedded thumbnail
// (encoded by libheif); one subject is also an AVIF. Existing files are left as they are.
//
//   vimo_make_samples FOLDER

#include "app/art/program_art.h"
#include "image/lib/imglib.h"
#include "image/lib/jpeg.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTransform>

#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&, int width, int height)>;

// Letters are a ninth of the height but at least 12 pixels, centred in a band over the bottom
// fifth: a height of 240 gives 26-pixel letters in a 48-pixel band. Drawers call this last so that
// their own shapes cannot cover the text, and it leaves its font and pen set on the painter.
void Caption(QPainter& p, const QString& text, int width, int height, const QColor& colour) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(std::max(12, height / 9));
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRect(0, height - height / 5, width, height / 5), Qt::AlignCenter, text);
}

// The horizon lies at 0.6 of the height, row 192 of 320. Sky, sun and water must be painted in
// this order: the sun is centred on the horizon and the water then hides its lower half.
void Sunset(QPainter& p, int w, int h) {
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, QColor(40, 20, 90));
    sky.setColorAt(0.6, QColor(230, 90, 60));
    sky.setColorAt(1, QColor(255, 200, 90));
    p.fillRect(0, 0, w, int(h * 0.6), sky);
    p.setBrush(QColor(255, 230, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.5, h * 0.6), h * 0.18, h * 0.18);
    // Starts at the same truncated row where the sky fill ended, so no gap shows between them.
    for (int y = int(h * 0.6); y < h; y += 4) {
        // The water brightens towards the viewer. With h = 320, row 192 gives 40 + 48 = 88 and the
        // colour (20, 44, 128); as y stays below h, shade stays below 120 and the channels in
        // range.
        const int shade = 40 + (y * 80) / h;
        p.fillRect(0, y, w, 4, QColor(20, shade / 2, shade + 40));
    }
    Caption(p, QStringLiteral("Sunset"), w, h, Qt::white);
}

void Checkers(QPainter& p, int w, int h) {
    // A twelfth of the width, rounded down, so a narrow column may follow the twelfth: 320 gives
    // cells of 26, and a thirteenth column starts at 312. The image's edge cuts off what sticks
    // out.
    const int cell = std::max(8, w / 12);
    for (int y = 0; y < h; y += cell)
        for (int x = 0; x < w; x += cell) {
            // Adding the column and row numbers makes neighbours differ in both directions. The
            // hue depends on x alone and stays below 300, so it is in range for fromHsv.
            const bool dark = ((x / cell) + (y / cell)) % 2 == 0;
            const QColor c = QColor::fromHsv((x * 300) / w, dark ? 200 : 60, dark ? 200 : 255);
            p.fillRect(x, y, cell, cell, c);
        }
    Caption(p, QStringLiteral("Checkers"), w, h, Qt::black);
}

void Rings(QPainter& p, int w, int h) {
    p.fillRect(0, 0, w, h, Qt::black);
    const QPointF centre(w / 2.0, h / 2.0);
    const int rings = 12;
    // Half the diagonal, so that the largest ring reaches the corners: about 283 for 400 x 400,
    // where half the width would leave them black.
    const double outer = std::hypot(w, h) / 2;
    p.setPen(Qt::NoPen);
    // From the largest to the smallest, because each is a full disc; the other way round the last
    // one would cover them all.
    for (int i = rings; i > 0; --i) {
        // Steps of 30 degrees; the first disc, i = 12, comes to 360 and wraps to 0, which keeps
        // the hue within 0 to 359.
        p.setBrush(QColor::fromHsv((i * 360 / rings) % 360, 220, 240));
        p.drawEllipse(centre, outer * i / rings, outer * i / rings);
    }
    Caption(p, QStringLiteral("Rings"), w, h, Qt::white);
}

void TitleCard(QPainter& p, int w, int h) {
    QLinearGradient diagonal(0, 0, w, h);
    diagonal.setColorAt(0, QColor(0, 90, 160));
    diagonal.setColorAt(1, QColor(0, 170, 120));
    p.fillRect(0, 0, w, h, diagonal);
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(h / 4);
    font.setItalic(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255));
    // The title is centred in the upper three quarters, which end above the caption's band: at a
    // height of 400 the title's box ends at 300 and the caption's starts at 320.
    p.drawText(QRect(0, 0, w, h * 3 / 4), Qt::AlignCenter, QStringLiteral("Vimo 2.0"));
    Caption(p, QStringLiteral("Title card"), w, h, QColor(255, 240, 160));
}

void Bars(QPainter& p, int w, int h) {
    const QColor bars[] = {Qt::white,   Qt::yellow, Qt::cyan, Qt::green,
                           Qt::magenta, Qt::red,    Qt::blue, Qt::black};
    const int count = int(std::size(bars));
    // Each width is the distance between two rounded edges, not w / count, so that bars meet and
    // the last ends at w. A width of 100 would give edges at 0, 12, 25 and 37, and so widths of
    // 12, 13 and 12.
    for (int i = 0; i < count; ++i)
        p.fillRect(i * w / count, 0, (i + 1) * w / count - i * w / count, h * 2 / 3, bars[i]);
    QLinearGradient ramp(0, 0, w, 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    // Grey levels under the bars, black to white from left to right. For a height of 240 the bars
    // take 160 rows and the ramp the other 80.
    p.fillRect(0, h * 2 / 3, w, h / 3, ramp);
    Caption(p, QStringLiteral("Colour bars"), w, h, QColor(200, 0, 0));
}

void Waves(QPainter& p, int w, int h) {
    p.fillRect(0, 0, w, h, QColor(250, 250, 240));
    for (int band = 0; band < 6; ++band) {
        QPainterPath path;
        // Dividing by 8 for six bands leaves room at the bottom for the caption: at a height of
        // 300 the middle lines run from 37.5 to 225, and the caption's band starts at 240.
        const double base = h * (band + 1) / 8.0;
        path.moveTo(0, base);
        // Points every 4 pixels are close enough for the straight pieces to look curved. A wave is
        // 2 pi * w / 12 long, about 262 pixels at a width of 500, and each band is shifted 30
        // pixels against the one above.
        for (int x = 0; x <= w; x += 4)
            path.lineTo(x, base + std::sin((x + band * 30) / (w / 12.0)) * h / 14.0);
        p.setPen(QPen(QColor::fromHsv(band * 50, 230, 200), std::max(2, h / 40)));
        // No brush has been set on this painter, so the path is only stroked; with one, the open
        // curve would be filled as well.
        p.drawPath(path);
    }
    Caption(p, QStringLiteral("Waves"), w, h, QColor(30, 30, 120));
}

// A tall view of a tower under a sky, with an arrow that points up when the picture is
// upright.
void Tower(QPainter& p, int w, int h) {
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(200, 225, 245));
    p.fillRect(0, 0, w, h, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 110, 80));
    // All measures are fractions of the size. The body runs from 0.3 of the height to the bottom
    // edge, and the roof below starts at that same line, reaching 0.04 of the width past it on
    // both sides.
    p.drawRect(QRectF(w * 0.38, h * 0.3, w * 0.24, h * 0.7));
    p.setBrush(QColor(120, 60, 50));
    p.drawPolygon(QPolygonF(
        {QPointF(w * 0.34, h * 0.3), QPointF(w * 0.5, h * 0.12), QPointF(w * 0.66, h * 0.3)}));
    p.setBrush(QColor(255, 255, 255));
    // The arrow's head, with the shaft drawn next from its base. At 300 x 400 the tip is at (60,
    // 24), the base at row 80 and the shaft goes down to row 128, so a picture shown on its side
    // is noticed at once.
    p.drawPolygon(QPolygonF(
        {QPointF(w * 0.12, h * 0.2), QPointF(w * 0.2, h * 0.06), QPointF(w * 0.28, h * 0.2)}));
    p.drawRect(QRectF(w * 0.18, h * 0.2, w * 0.04, h * 0.12));
    Caption(p, QStringLiteral("Upright"), w, h, QColor(30, 30, 60));
}

// An EXIF block ("Exif\0\0" and its TIFF structure) as a camera writes one: the turn that
// shows the stored pixels upright (6: a quarter turn clockwise), the camera, the time and the
// exposure.
std::vector<uint8_t> CameraBlock() {
    Exiv2::ExifData exif;
    // The C++ type of the value decides the EXIF type that Exiv2 stores, hence the explicit 16-bit
    // integers here and for the ISO speed.
    exif["Exif.Image.Orientation"] = uint16_t{6};
    exif["Exif.Image.Make"] = "Demo Optics";
    exif["Exif.Image.Model"] = "Pocket 12";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:22:33";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
    // EXIF keeps fractions as two integers: 28/10 is f/2.8, and 42/10 below is a focal length of
    // 4.2 mm.
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t{100};
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(42, 10);
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);
    // Exiv2 encodes the TIFF structure alone, so the six bytes that mark a JPEG segment as EXIF
    // are put in front of it.
    std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

// The upright picture stored a quarter turn anticlockwise, with the block that turns it back.
int32_t SaveTurnedJpeg(const QString& path, const QImage& upright) {
    // Qt turns clockwise for positive angles, so -90 is anticlockwise: the 300 x 400 picture is
    // stored as 400 x 300, and orientation 6 in the block undoes exactly this turn. The two must
    // change together.
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    imglib::ImageDescriptor image{};
    if (!vimo::ToImageDescriptor(stored, &image))
        return imglib::kNoMemory;
    const std::vector<uint8_t> block = CameraBlock();
    // O_EXCL refuses a file that appeared after the caller looked for one. The code then stays
    // kCantOpen, and the removal below is not reached, so that file survives.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    int32_t code = imglib::kCantOpen;
    if (fd >= 0) {
        code = imglib::savejpgapp1fd(fd, &image, 85, block.data(), block.size());
        // The descriptor is closed whatever the save returned, and a late write error reported by
        // close counts as a failure; an earlier error code is kept.
        if (::close(fd) != 0 && code == imglib::kOk)
            code = imglib::kCantOpen;
        // A partial file must go, because the next run would take it for an existing sample and
        // skip it.
        if (code != imglib::kOk)
            QFile::remove(path);
    }
    imglib::freeimage(&image);
    return code;
}

// HEIC (HEVC) or AVIF (AV1) through libheif's encoders, with a thumbnail of at most
// `thumbnailSide` pixels a side when it is not 0.
bool SaveHeif(const QString& path, const imglib::ImageDescriptor& image, bool avif,
              int thumbnailSide) {
    // The pointers start as null and each step of the condition runs only after the one before it
    // succeeded, so the releases at the end serve every outcome.
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* picture = nullptr;
    bool written = false;
    if (context != nullptr &&
        heif_context_get_encoder_for_format(
            context, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder)
                .code == heif_error_Ok &&
        heif_encoder_set_lossy_quality(encoder, 80).code == heif_error_Ok &&
        heif_image_create(image.width, image.height, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &picture)
                .code == heif_error_Ok &&
        heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8)
                .code == heif_error_Ok) {
        int stride = 0;
        // Copied row by row because the two strides may differ. Three bytes are taken per pixel,
        // so the descriptor must hold a 24-bit image.
        uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        for (int y = 0; plane != nullptr && y < image.height; ++y)
            std::memcpy(plane + static_cast<ptrdiff_t>(y) * stride,
                        image.pixels + static_cast<ptrdiff_t>(y) * image.stride,
                        static_cast<size_t>(image.width) * 3);
        heif_image_handle* handle = nullptr;
        written = plane != nullptr &&
                  heif_context_encode_image(context, picture, encoder, nullptr, &handle).code ==
                      heif_error_Ok;
        // The thumbnail is attached to the main image's handle, so it has to come after that
        // encoding and before the context is written. A limit of 160 makes 120 x 160 of a 300 x
        // 400 picture; if it fails, no file is written.
        if (written && thumbnailSide > 0) {
            heif_image_handle* thumbnail = nullptr;
            written = heif_context_encode_thumbnail(context, picture, handle, encoder, nullptr,
                                                    thumbnailSide, &thumbnail)
                          .code == heif_error_Ok;
            heif_image_handle_release(thumbnail);
        }
        heif_image_handle_release(handle);
        // The path is first touched here, so a failed encoding leaves nothing on disk.
        written = written &&
                  heif_context_write_to_file(context, QFile::encodeName(path).constData()).code ==
                      heif_error_Ok;
    }
    heif_image_release(picture);
    if (encoder != nullptr)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return written;
}

// Saves by the name's type; GIF takes an 8-bit copy on the library's rainbow palette, the
// second PCX a gray one, to show those depths too.
int32_t Save(const QString& path, const imglib::ImageDescriptor& image, bool gray) {
    const QByteArray name = QFile::encodeName(path);
    const QString type = QFileInfo(path).suffix().toLower();
    // Pass gray only with a .pcx name: apart from GIF, whatever enters this branch is written by
    // savepcx, whatever its suffix.
    if (type == QLatin1String("gif") || gray) {
        imglib::ImageDescriptor eight{};
        int32_t code = imglib::allocimage(&eight, image.width, image.height, 8);
        // Each step runs only if the last one succeeded, and the copy is freed in either case; the
        // caller's 24-bit image is left for its other types.
        if (code == imglib::kOk)
            code = gray ? imglib::colortogray(&image, &eight)
                        : imglib::colorscatter(&image, &eight, 1);
        if (code == imglib::kOk)
            code = type == QLatin1String("gif") ? imglib::savegif(name.constData(), &eight)
                                                : imglib::savepcx(name.constData(), &eight);
        imglib::freeimage(&eight);
        return code;
    }
    if (type == QLatin1String("bmp"))
        return imglib::savebmp(name.constData(), &image, 0);
    if (type == QLatin1String("jpg"))
        return imglib::savejpg(name.constData(), &image, 85);
    if (type == QLatin1String("pcx"))
        return imglib::savepcx(name.constData(), &image);
    if (type == QLatin1String("tga"))
        return imglib::savetga(name.constData(), &image, 0);
    if (type == QLatin1String("png"))
        return imglib::savepng(name.constData(), &image);
    if (type == QLatin1String("webp"))
        return imglib::savewebp(name.constData(), &image, 85);
    // SaveHeif tells only success or failure, so a failure at any of its steps becomes kCantOpen.
    if (type == QLatin1String("avif"))
        return SaveHeif(path, image, true, 0) ? imglib::kOk : imglib::kCantOpen;
    // Not only "tif" ends here but any suffix without a branch above, so a new type in the table
    // of subjects needs its own branch or it gets TIFF data under its name.
    return imglib::savetif(name.constData(), &image, 0);
}

// The phone's photos of the tower: phone.jpg, turned by its EXIF block, and phone.heic, with
// a thumbnail large enough for the preview.
bool PhonePhotos(const QDir& folder) {
    QImage upright(300, 400, QImage::Format_RGB32);
    // A new QImage has undefined contents until it is filled.
    upright.fill(Qt::white);
    {
        // The painter's scope ends before the picture is read below, so the drawing is finished by
        // then.
        QPainter painter(&upright);
        painter.setRenderHint(QPainter::Antialiasing);
        Tower(painter, upright.width(), upright.height());
    }
    bool ok = true;
    const QString jpeg = folder.filePath(QStringLiteral("phone.jpg"));
    // An existing file counts as success, and a failure here does not keep the HEIC from being
    // tried.
    if (!QFileInfo::exists(jpeg) && SaveTurnedJpeg(jpeg, upright) != imglib::kOk) {
        std::fprintf(stderr, "vimo_make_samples: could not write %s\n", qPrintable(jpeg));
        ok = false;
    }
    const QString heic = folder.filePath(QStringLiteral("phone.heic"));
    imglib::ImageDescriptor image{};
    // When the HEIC exists, nothing is converted and the descriptor keeps its zeros, yet it still
    // goes through freeimage below.
    if (!QFileInfo::exists(heic) &&
        (!vimo::ToImageDescriptor(upright, &image) || !SaveHeif(heic, image, false, 160))) {
        std::fprintf(stderr, "vimo_make_samples: could not write %s\n", qPrintable(heic));
        QFile::remove(heic);
        ok = false;
    }
    imglib::freeimage(&image);
    return ok;
}

} // namespace

// Returns 2 for wrong usage, 1 when the folder is missing or any sample failed, and 0 otherwise,
// also when every file was already there.
int main(int argc, char* argv[]) {
    // Lettering needs the font database of a GUI application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while this object is built, so the variable has to be set before it;
    // a value set by the user is kept.
    QGuiApplication app(argc, argv);
    // Counted after the application took out the options that Qt itself understands, such as
    // -platform.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vimo_make_samples FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists()) {
        std::fprintf(stderr, "vimo_make_samples: no folder %s\n", argv[1]);
        return 1;
    }
    const struct {
        const char* stem;
        Draw draw;
        int width, height;
        const char* types[4]; // the last may be null
    } subjects[] = {
        {"sunset", Sunset, 480, 320, {"bmp", "jpg", "tif", "png"}},
        {"checkers", Checkers, 320, 240, {"gif", "pcx", "tga", nullptr}},
        {"rings", Rings, 400, 400, {"jpg", "bmp", "gif", "webp"}},
        {"titlecard", TitleCard, 640, 400, {"tif", "tga", "pcx", nullptr}},
        {"bars", Bars, 360, 240, {"bmp", "gif", "tif", "avif"}},
        {"waves", Waves, 500, 300, {"jpg", "pcx", "tga", nullptr}},
    };
    // A failure is counted and the loop goes on, so one unwritable type does not cost the others.
    int failures = 0;
    for (const auto& subject : subjects) {
        QImage picture(subject.width, subject.height, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            subject.draw(painter, subject.width, subject.height);
        }
        imglib::ImageDescriptor image{};
        if (!vimo::ToImageDescriptor(picture, &image)) {
            ++failures;
            continue;
        }
        // One descriptor serves all types of the subject and is freed only after this loop.
        for (const char* type : subject.types) {
            if (!type)
                continue;
            const QString path = folder.filePath(QString::fromLatin1(subject.stem) +
                                                 QLatin1Char('.') + QString::fromLatin1(type));
            if (QFileInfo::exists(path))
                continue;
            // Only waves.pcx is gray; checkers.pcx and titlecard.pcx keep their colours.
            const bool gray = QLatin1String(type) == QLatin1String("pcx") &&
                              QLatin1String(subject.stem) == QLatin1String("waves");
            if (Save(path, image, gray) != imglib::kOk) {
                std::fprintf(stderr, "vimo_make_samples: could not write %s\n", qPrintable(path));
                ++failures;
            }
        }
        imglib::freeimage(&image);
    }
    failures += PhonePhotos(folder) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}

#include "app/cli/image_commands.h"

#include "app/cli/cli_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <sys/stat.h>

namespace vimo::cli {

namespace {

using namespace imglib;

constexpr int kJpegQuality = 75;

int ImageUsageError(CliContext& ctx, const QString& text) {
    ctx.err << "vimo: image: " << text << '\n';
    PrintUsage(ctx.err);
    return kUsage;
}

int Info(CliContext& ctx, const QStringList& files) {
    Session session(ctx);
    int exit = kSuccess;
    for (const QString& file : files) {
        const QString typeCode = FileTypeCode(file);
        const int32_t code = session.manager.images.QueryImageInfo(typeCode, file);
        ctx.out << file << '\t';
        if (code == kOk) {
            const InfoSize size = session.manager.images.InfoRecordSize(typeCode).value();
            ctx.out << size.width << '\t' << size.height << '\t' << size.bitsPerPixel << '\t'
                    << QFileInfo(file).size() << '\n';
        } else {
            ctx.out << ImageEngine::LoadFailureMessage(code, typeCode, file) << '\n';
            exit = kFailure;
        }
        ctx.out.flush();
    }
    return exit;
}

int Check(CliContext& ctx, const QStringList& files) {
    Session session(ctx);
    int exit = kSuccess;
    for (const QString& file : files) {
        session.manager.helpers.BusyOn();
        const QString message = session.manager.images.LoadImageFile(file, file);
        session.manager.helpers.BusyOff();
        // Flushed before the next file, so a box on standard error keeps its place.
        ctx.out << file << '\t' << (message.isEmpty() ? QStringLiteral("ok") : message) << '\n';
        ctx.out.flush();
        if (!message.isEmpty())
            exit = kFailure;
    }
    return exit;
}

QString SaveFailureMessage(int32_t code, int32_t bitsPerPixel, const QString& name) {
    switch (code) {
    case kBadImage:
    case kCorrupted:
        return QStringLiteral("Image is corrupted!");
    case kBadBitsPerPixel:
        return QStringLiteral("This image is a ") + QString::number(bitsPerPixel) +
               QStringLiteral("-bit image.  Vimo does not support this.");
    case kNoMemory:
        return QStringLiteral("Insufficient memory to save!");
    case kCompressedBitmap:
        return QStringLiteral("This image is a compressed DIB.  Vimo does not know how to "
                              "handle this.");
    case kCantCreate:
        return QStringLiteral("Cannot create the file '") + name + QStringLiteral("'.");
    case kDiskFull:
        return QStringLiteral("Your hard drive is full.  Please clear off some space and try "
                              "again.");
    default:
        return QStringLiteral("Cannot save '") + name + QStringLiteral("' (code ") +
               QString::number(code) + QStringLiteral(").");
    }
}

// Writes the working image (or, for a 24-bit GIF, its 8-bit copy) to the file by its type.
int32_t SaveByType(ImageEngine& engine, ImageType type, const QByteArray& name) {
    const ImageDescriptor* image = &engine.WorkImage();
    switch (type) {
    case ImageType::Bmp:
        return savebmp(name.constData(), image, 0);
    case ImageType::Tif:
        return savetif(name.constData(), image, 0);
    case ImageType::Tga:
        return savetga(name.constData(), image, 0);
    case ImageType::Pcx:
        return savepcx(name.constData(), image);
    case ImageType::Jpg:
        return savejpg(name.constData(), image, kJpegQuality);
    case ImageType::Gif:
        if (image->bitsPerPixel > 8) {
            if (!engine.MakeEightBitCopy())
                return kNoMemory;
            image = &engine.EightBitImage();
        }
        return savegif(name.constData(), image);
    case ImageType::None:
        break;
    }
    return kBadImage;
}

int Convert(CliContext& ctx, const QString& in, const QString& out) {
    const ImageType outType = TypeOfName(out);
    if (outType == ImageType::None)
        return ImageUsageError(ctx, QStringLiteral("'") + out +
                                        QStringLiteral("' is not a BMP, GIF, JPG, PCX, TGA or TIF "
                                                       "file name"));
    Session session(ctx);
    const QString loadMessage = session.manager.images.LoadImageFile(in, in);
    if (!loadMessage.isEmpty()) {
        ctx.err << loadMessage << '\n';
        return kFailure;
    }

    // The savers write by name: write a new file beside OUT and rename it over OUT only
    // when whole, so a failed save never leaves a half-written or spoiled OUT.
    const QFileInfo outInfo(out);
    QTemporaryFile temp(outInfo.absoluteDir().filePath(QStringLiteral(".vimo-convert-XXXXXX")));
    if (!temp.open()) {
        ctx.err << SaveFailureMessage(kCantCreate, 0, out) << '\n';
        return kFailure;
    }
    temp.close();
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    const int32_t code = SaveByType(session.manager.images, outType, tempName);
    session.manager.images.FreeEightBitImage();
    if (code != kOk) {
        ctx.err << SaveFailureMessage(code, session.manager.images.CurrentImage().BitsPerPixel, out)
                << '\n';
        return kFailure;
    }
    // The mode of the OUT it replaces, or of a new file under the umask; not the private
    // mode of the temporary file.
    struct stat existing {};
    if (::stat(QFile::encodeName(out).constData(), &existing) == 0) {
        ::chmod(tempName.constData(), existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(tempName.constData(), 0666 & ~mask);
    }
    if (std::rename(tempName.constData(), QFile::encodeName(out).constData()) != 0) {
        ctx.err << SaveFailureMessage(kCantCreate, 0, out) << '\n';
        return kFailure;
    }
    temp.setAutoRemove(false); // its name is gone: it now is OUT
    return kSuccess;
}

} // namespace

int ImageCommand(CliContext& ctx, const QStringList& args) {
    if (args.isEmpty())
        return ImageUsageError(ctx, QStringLiteral("missing info, check or convert"));
    const QString action = args.front();
    const QStringList rest = args.mid(1);
    if (action == QLatin1String("info") || action == QLatin1String("check")) {
        if (rest.isEmpty())
            return ImageUsageError(ctx, action + QStringLiteral(" takes one or more file names"));
        return action == QLatin1String("info") ? Info(ctx, rest) : Check(ctx, rest);
    }
    if (action == QLatin1String("convert")) {
        if (rest.size() != 2)
            return ImageUsageError(ctx,
                                   QStringLiteral("convert takes an input and an output file"));
        return Convert(ctx, rest[0], rest[1]);
    }
    return ImageUsageError(ctx, QStringLiteral("unknown image command: ") + action);
}

} // namespace vimo::cli

#pragma once
// Files the archive tests make and compare: images written by our own savers in any of the
// six formats, and the digest of a file's bytes.

#include "image/lib/imglib.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace vimo::testing {

enum class Format { Bmp, Gif, Jpg, Pcx, Tga, Tif };

// Saves the image at path in the format (JPEG at the quality); false when the saver failed.
inline bool SaveImage(const QString& path, imglib::ImageDescriptor& image, Format format,
                      int32_t jpegQuality = 75) {
    const QByteArray name = QFile::encodeName(path);
    switch (format) {
    case Format::Bmp:
        return imglib::savebmp(name.constData(), &image, 0) == imglib::kOk;
    case Format::Gif:
        return imglib::savegif(name.constData(), &image) == imglib::kOk;
    case Format::Jpg:
        return imglib::savejpg(name.constData(), &image, jpegQuality) == imglib::kOk;
    case Format::Pcx:
        return imglib::savepcx(name.constData(), &image) == imglib::kOk;
    case Format::Tga:
        return imglib::savetga(name.constData(), &image, 0) == imglib::kOk;
    case Format::Tif:
        return imglib::savetif(name.constData(), &image, 0) == imglib::kOk;
    }
    return false;
}

// The SHA-256 digest of a file's bytes; empty when it cannot be read.
inline QByteArray FileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

} // namespace vimo::testing

#pragma once
// Reference files and reference decodes made by other programs (ImageMagick, Pillow), and
// pixel comparisons against them. Tests make their fixtures at run time in a QTemporaryDir and
// skip (never fail) when a peer program is missing:
//
//     if (!HavePeer("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
//     ASSERT_TRUE(MakeWithConvert({"-size", "37x23", "gradient:red-blue", "BMP3:" + path}));
//     auto expected = PeerRgb(path);
//     EXPECT_TRUE(SameRgb(*expected, ImageRgb(image), image.width));

#include "image/lib/imglib.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace vimo::testing {

// True when the peer can run: a program on PATH ("convert", "identify", "djpeg", "cjpeg",
// "vipsthumbnail"...), or "pillow" for a Python 3 that imports PIL.
bool HavePeer(const QString& program);

// Runs a program with arguments (no shell), waits up to a minute; true when it exits with 0.
// `output` receives its standard output when given; standard error is dropped.
bool RunPeer(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

// Runs ImageMagick's convert with the arguments (the output file is among them).
bool MakeWithConvert(const QStringList& arguments);

// Runs a Python snippet with `from PIL import Image` already done; true when it exits with 0.
bool MakeWithPillow(const QString& pythonSnippet);

// Pillow's reading of a GIF: "TRANSPARENCY INTERLACED" (the transparent index or None, and
// True or False), or nullopt when Pillow cannot run or read it.
std::optional<QByteArray> PillowGifTransparency(const QString& path);

// ImageMagick's decode of the file's first frame. A format prefix ("TGA:/tmp/x.bin") is passed
// on. Alpha, if any, is dropped. `options` go between the input and the output, e.g.
// {"-auto-orient"} for TGA, whose origin ImageMagick keeps as an orientation tag instead of
// applying it.
struct PeerImage {
    int width = 0;
    int height = 0;
    QByteArray rgb; // width * height * 3 bytes, rows top-down, R, G, B
};
std::optional<PeerImage> PeerDecode(const QString& path, const QStringList& options = {});
// A binary PPM ("P6 w h 255", comments allowed, then exactly w * h * 3 bytes), as ImageMagick,
// djpeg and dwebp write it; nullopt for anything else.
std::optional<PeerImage> ParsePpm(const QByteArray& data);
// Only the pixels of PeerDecode.
std::optional<QByteArray> PeerRgb(const QString& path, const QStringList& options = {});
// Pillow's decode of the first frame, converted to RGB (a second opinion where ImageMagick
// reads a format differently, e.g. the polarity of 1-bit PCX files).
std::optional<PeerImage> PillowDecode(const QString& path);
// Pillow's decode of the first frame laid over white (alpha and tRNS composited), as R, G, B.
// 16-bit gray keeps its high byte (Pillow would clip it to 255 on its own).
std::optional<PeerImage> PillowOverWhite(const QString& path);

// The image's pixels as width * height * 3 bytes R, G, B, rows top-down, paletted pixels looked
// up in the image's palette.
QByteArray ImageRgb(const imglib::ImageDescriptor& image);

// Compares two RGB buffers of the given width; every channel may differ by up to `tolerance`.
// On a mismatch the message names the first differing pixel and how many differ.
::testing::AssertionResult SameRgb(const QByteArray& expected, const QByteArray& actual, int width,
                                   int tolerance = 0);

// An image released when it goes out of scope.
struct OwnedImage {
    imglib::ImageDescriptor image{};
    OwnedImage() = default;
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    ~OwnedImage() { imglib::freeimage(&image); }
};

// Loads a file the way the image engine does: the info routine, allocimage at the width,
// height (its magnitude: BMP heights may be negative) and bits per pixel it reported, then the
// load routine. Returns the first code that is not 0. `record` receives the info record; `out`
// is released first.
template <class Record>
int32_t LoadLikeEngine(int32_t (*info)(const char*, Record*),
                       int32_t (*load)(const char*, imglib::ImageDescriptor*), const QString& path,
                       imglib::ImageDescriptor& out, Record* record = nullptr) {
    Record local{};
    Record& filled = record != nullptr ? *record : local;
    const QByteArray name = path.toLocal8Bit();
    int32_t code = info(name.constData(), &filled);
    if (code != 0)
        return code;
    imglib::freeimage(&out);
    code = imglib::allocimage(&out, static_cast<int32_t>(filled.width),
                              std::abs(static_cast<int32_t>(filled.height)),
                              static_cast<int32_t>(filled.bitsPerPixel));
    if (code != 0)
        return code;
    return load(name.constData(), &out);
}
template <class Record>
int32_t LoadLikeEngine(int32_t (*info)(const char*, Record*),
                       int32_t (*load)(const char*, imglib::ImageDescriptor*), const QString& path,
                       OwnedImage& out, Record* record = nullptr) {
    return LoadLikeEngine(info, load, path, out.image, record);
}

// Reads or writes a whole file (for patching fixtures and making bad inputs).
std::optional<QByteArray> ReadFileBytes(const QString& path);
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

// size bytes: the prefix, then bytes from a generator with the seed (the same on every run).
QByteArray RandomBytes(int size, uint32_t seed, const QByteArray& prefix = {});

// LoadLikeEngine on a file of the given name holding bytes, in a temporary folder.
template <class Record>
int32_t LoadBytesLikeEngine(int32_t (*info)(const char*, Record*),
                            int32_t (*load)(const char*, imglib::ImageDescriptor*),
                            const QString& name, const QByteArray& bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!WriteFileBytes(path, bytes)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return INT32_MIN;
    }
    OwnedImage image;
    return LoadLikeEngine(info, load, path, image);
}

} // namespace vimo::testing

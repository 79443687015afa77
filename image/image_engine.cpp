/*
 * Keeps the image slots with a mark for each, and fills the working one from a file. A load runs
 * in a fixed order: the type's info routine writes its record, the slots are allocated from that
 * record, and the decoder then writes into the work slot. The reduced loads for previews share
 * that record but decode into a smaller work image. The marks, not the descriptors, decide what is
 * released, so every allocation and release here goes through AllocSlot and FreeSlot. Library
 * failures come back as codes, which the two message functions at the end turn into text.
 */
#include "image/image_engine.h"

#include "core/app_state.h"
#include "core/command_helpers.h"

#include "image/lib/jpeg.h"

#include <QFile>

#include <cstdlib>
#include <utility>

namespace vimo {

using namespace imglib;

// The table is built on the first call and shared from then on. An engine copies the table it is
// given, so replacing entries for one engine does not affect another.
const ImageRoutines& ImageRoutines::Library() {
    static const ImageRoutines routines;
    return routines;
}

// The helpers are held by reference and must outlive the engine; the routines are held by value,
// so a temporary table may be passed.
ImageEngine::ImageEngine(CommandHelpers& helpers, const ImageRoutines& routines)
    : helpers_(helpers), routines_(routines) {}

// Empty slots are skipped by their marks, so this is correct whatever state the last load or swap
// left.
ImageEngine::~ImageEngine() {
    FreeWorkImage();
    FreeUndoImage();
    FreePreviewImage();
    FreeEightBitImage();
}

// Releasing an empty slot does nothing, which lets failure paths release a slot that a callee may
// already have released. The mark must be cleared with the image, or the next call would free it
// twice.
void ImageEngine::FreeSlot(Slot which) {
    const int index = Index(which);
    if (allocated_[index] != 1)
        return;
    routines_.freeimage(&slots_[index]);
    allocated_[index] = 0;
}

// The old image goes first, so the two are never held together; the price is that a failed
// allocation leaves the slot empty instead of keeping the old image.
int32_t ImageEngine::AllocSlot(Slot which, int32_t width, int32_t height, int32_t bitsPerPixel) {
    FreeSlot(which);
    const int32_t code = routines_.allocimage(&slots_[Index(which)], width, height, bitsPerPixel);
    if (code == kOk)
        allocated_[Index(which)] = 1;
    return code;
}

// Reads whatever the last query of the type left in its record. Nothing here checks that the
// record belongs to the file at hand, so a query must come first.
std::optional<InfoSize> ImageEngine::InfoRecordSize(const QString& typeCode) const {
    switch (TypeOfCode(typeCode)) {
    case ImageType::Bmp:
        // A top-down file keeps its negative height in the record; its rows are the
        // magnitude (bmpinfo refuses the one height without one).
        return InfoSize{info_.bmp.width, std::abs(info_.bmp.height), info_.bmp.bitsPerPixel};
    case ImageType::Gif:
        return InfoSize{info_.gif.width, info_.gif.height, info_.gif.bitsPerPixel};
    case ImageType::Jpg:
        return InfoSize{info_.jpg.width, info_.jpg.height, info_.jpg.bitsPerPixel};
    case ImageType::Pcx:
        return InfoSize{info_.pcx.width, info_.pcx.height, info_.pcx.bitsPerPixel};
    case ImageType::Tif:
        return InfoSize{info_.tif.width, info_.tif.height, info_.tif.bitsPerPixel};
    case ImageType::Tga:
        return InfoSize{info_.tga.width, info_.tga.height, info_.tga.bitsPerPixel};
    case ImageType::Png:
    case ImageType::Webp:
    case ImageType::Heif:
    case ImageType::Avif:
        return InfoSize{info_.picture.width, info_.picture.height, info_.picture.bitsPerPixel};
    case ImageType::None:
        break;
    }
    return std::nullopt;
}

int32_t ImageEngine::QueryImageInfo(const QString& typeCode, const QString& fileName) {
    // The encoded name needs a variable of its own: the routines receive a bare pointer into it,
    // which must stay valid during the call.
    const QByteArray name = QFile::encodeName(fileName);
    switch (TypeOfCode(typeCode)) {
    case ImageType::Bmp:
        return routines_.bmpinfo(name.constData(), &info_.bmp);
    case ImageType::Gif:
        return routines_.gifinfo(name.constData(), &info_.gif);
    case ImageType::Jpg:
        return routines_.jpeginfo(name.constData(), &info_.jpg);
    case ImageType::Pcx:
        return routines_.pcxinfo(name.constData(), &info_.pcx);
    case ImageType::Tif:
        return routines_.tiffinfo(name.constData(), &info_.tif);
    case ImageType::Tga:
        return routines_.tgainfo(name.constData(), &info_.tga);
    case ImageType::Png:
        return routines_.pnginfo(name.constData(), &info_.picture);
    case ImageType::Webp:
        return routines_.webpinfo(name.constData(), &info_.picture);
    case ImageType::Heif:
    case ImageType::Avif:
        return routines_.heifinfo(name.constData(), &info_.picture);
    case ImageType::None:
        break;
    }
    return kBadImage;
}

// Shared by the work and undo allocations. The record is chosen by the display name's type, so
// that name must give the same type as the one that was queried.
int ImageEngine::AllocFromRecord(Slot which, const QString& displayName) {
    const std::optional<InfoSize> size = InfoRecordSize(FileTypeCode(displayName));
    if (!size) {
        // A name of no type has no record to allocate from.
        FreeSlot(which);
        helpers_.ShowError(AllocFailureMessage(kBadImage, 0, displayName));
        return 1;
    }
    const int32_t code = AllocSlot(which, size->width, size->height, size->bitsPerPixel);
    if (which == Slot::Work) {
        // Set whatever the code, so the bits-per-pixel message names the file's value.
        currentImage_.Width = size->width;
        currentImage_.Height = size->height;
        currentImage_.BitsPerPixel = size->bitsPerPixel;
    }
    if (code == kOk)
        return 0;
    // The two images are needed as a pair, so when the second cannot be had the first is given up
    // too.
    if (which == Slot::Undo)
        FreeWorkImage();
    // A code without a text shows no box, but the caller still gets 1.
    const QString message = AllocFailureMessage(code, size->bitsPerPixel, displayName);
    if (!message.isEmpty())
        helpers_.ShowError(message);
    return 1;
}

int ImageEngine::AllocWorkImage(const QString& displayName) {
    return AllocFromRecord(Slot::Work, displayName);
}

int ImageEngine::AllocUndoImage(const QString& displayName) {
    return AllocFromRecord(Slot::Undo, displayName);
}

// The file is queried before anything is released, so a file that cannot be read leaves the images
// already in the slots untouched. After that point the old images are gone, whatever the outcome.
QString ImageEngine::LoadImageFile(const QString& path, const QString& displayName) {
    const QString typeCode = FileTypeCode(displayName);
    const int32_t queried = QueryImageInfo(typeCode, path);
    if (queried != kOk) {
        helpers_.BusyOff();
        return LoadFailureMessage(queried, typeCode, displayName);
    }
    FreeWorkImage();
    FreeUndoImage();
    const QString noMemory = QStringLiteral("Cannot allocate enough memory!");
    // Any allocation failure returns this one text; the box with the specific reason has already
    // been shown by the allocation itself.
    if (AllocWorkImage(displayName) != 0)
        return noMemory;
    if (AllocUndoImage(displayName) != 0) {
        FreeWorkImage();
        return noMemory;
    }

    const QByteArray name = QFile::encodeName(path);
    // Starts as a failure, so a type without a decoder ends in the error path below.
    int32_t loaded = kBadImage;
    switch (TypeOfCode(typeCode)) {
    case ImageType::Bmp:
        loaded = routines_.loadbmp(name.constData(), &WorkImage());
        break;
    case ImageType::Gif:
        loaded = routines_.loadgif(name.constData(), &WorkImage());
        break;
    case ImageType::Jpg:
        loaded = routines_.loadjpg(name.constData(), &WorkImage());
        break;
    case ImageType::Pcx:
        loaded = routines_.loadpcx(name.constData(), &WorkImage());
        break;
    case ImageType::Tif:
        loaded = routines_.loadtif(name.constData(), &WorkImage());
        break;
    case ImageType::Tga:
        loaded = routines_.loadtga(name.constData(), &WorkImage());
        break;
    case ImageType::Png:
        loaded = routines_.loadpng(name.constData(), &WorkImage());
        break;
    case ImageType::Webp:
        loaded = routines_.loadwebp(name.constData(), &WorkImage());
        break;
    case ImageType::Heif:
    case ImageType::Avif:
        loaded = routines_.loadheif(name.constData(), &WorkImage());
        break;
    case ImageType::None:
        break;
    }
    if (loaded == kOk)
        return {};
    // A failed decode may have written part of the picture, so neither slot is kept. CurrentImage
    // still holds the size and depth of the file that failed.
    FreeWorkImage();
    FreeUndoImage();
    return LoadFailureMessage(loaded, typeCode, displayName);
}

bool ImageEngine::LoadScaledJpeg(const QString& path, int32_t minWidth, int32_t minHeight) {
    // A side decoded at 1/denom has ceil(side / denom) pixels.
    const auto covers = [](int32_t side, int32_t denom, int32_t atLeast) {
        return (int64_t{side} + denom - 1) / denom >= atLeast;
    };
    const InfoRecordJpg& full = info_.jpg;
    int32_t denom = 0;
    // Tried from the strongest reduction down, so the first match is the cheapest. For a 4000 x
    // 3000 file and a minimum of 600 x 400, 1/8 gives a width of 500 and fails, while 1/4 gives
    // 1000 x 750 and is taken.
    for (const int32_t candidate : {8, 4, 2}) {
        if (covers(full.width, candidate, minWidth) && covers(full.height, candidate, minHeight)) {
            denom = candidate;
            break;
        }
    }
    if (denom == 0)
        return false;
    const QByteArray name = QFile::encodeName(path);
    // The reduced size goes into a local record, because info_.jpg must keep the full size that is
    // passed on below.
    InfoRecordJpg scaled{};
    // This and the other reduced decoders are called directly, not through routines_, so a
    // replaced table does not reach them.
    if (jpeginfoscaled(name.constData(), &scaled, denom) != kOk)
        return false;
    return LoadReduced(
        {full.width, full.height, full.bitsPerPixel},
        {scaled.width, scaled.height, scaled.bitsPerPixel},
        [&](ImageDescriptor* image) { return loadjpgscaled(name.constData(), image, denom); });
}

bool ImageEngine::LoadsAsPreview(ImageType type) {
    return type == ImageType::Webp || type == ImageType::Heif || type == ImageType::Avif;
}

bool ImageEngine::LoadAsPreview(const QString& typeCode, const QString& path, int32_t width,
                                int32_t height, bool prove) {
    const ImageType type = TypeOfCode(typeCode);
    if (!LoadsAsPreview(type))
        return false;
    const imglib::InfoRecordPicture& full = info_.picture;
    const QByteArray name = QFile::encodeName(path);
    // The caller's width and height are used as they are; unlike the JPEG path, no reduction is
    // chosen and no minimum is checked.
    return LoadReduced({full.width, full.height, full.bitsPerPixel}, {width, height, 24},
                       [&](ImageDescriptor* image) {
                           return type == ImageType::Webp
                                      ? imglib::loadwebppreview(name.constData(), image)
                                      : imglib::loadheifpreview(name.constData(), image,
                                                                prove ? 1 : 0);
                       });
}

bool ImageEngine::LoadReduced(const InfoSize& full, const InfoSize& reduced,
                              const std::function<int32_t(ImageDescriptor*)>& load) {
    // Only a file the whole load could hold is decoded reduced: its two allocations are tried
    // first, so the reduced decode refuses what opening the file refuses. Large images are
    // mapped lazily, so the trial costs no pixel.
    FreeWorkImage();
    FreeUndoImage();
    // Both allocations must stand at the same time, since a whole load holds both. The second is
    // not tried when the first fails, and the releases after it cover either case.
    const bool wholeFits =
        AllocSlot(Slot::Work, full.width, full.height, full.bitsPerPixel) == kOk &&
        AllocSlot(Slot::Undo, full.width, full.height, full.bitsPerPixel) == kOk;
    FreeWorkImage();
    FreeUndoImage();
    if (!wholeFits ||
        AllocSlot(Slot::Work, reduced.width, reduced.height, reduced.bitsPerPixel) != kOk)
        return false;
    if (load(&WorkImage()) != kOk) {
        FreeWorkImage();
        return false;
    }
    // Set only after the decode succeeded, so a failed attempt leaves the earlier values although
    // the slots are now empty. After success WorkImage is smaller than CurrentImage says, so code
    // that takes the image's size from here needs a whole load first.
    currentImage_.Width = full.width;
    currentImage_.Height = full.height;
    currentImage_.BitsPerPixel = full.bitsPerPixel;
    return true;
}

// The marks must travel with the descriptors: swapping a filled EightBit slot with an empty Work
// slot leaves Work marked 1 and EightBit 0, so each image is still freed exactly once.
void ImageEngine::SwapSlots(Slot a, Slot b) {
    std::swap(slots_[Index(a)], slots_[Index(b)]);
    std::swap(allocated_[Index(a)], allocated_[Index(b)]);
}

// CurrentImage must match WorkImage here, as the target is sized from the one and filled from the
// other. If the conversion fails, the slot stays allocated until it is next released or allocated
// again.
bool ImageEngine::MakeGrayCopy() {
    if (AllocSlot(Slot::EightBit, currentImage_.Width, currentImage_.Height, 8) != kOk)
        return false;
    return routines_.colortogray(&WorkImage(), &EightBitImage()) == kOk;
}

bool ImageEngine::MakeEightBitCopy() {
    if (AllocSlot(Slot::EightBit, currentImage_.Width, currentImage_.Height, 8) != kOk)
        return false;
    if (routines_.colorscatter(&WorkImage(), &EightBitImage(), 1) != kOk)
        return false;
    routines_.rainbowpalette(&EightBitImage()); // its code is not looked at
    return true;
}

// A code that names a format wins over the file's own type, so kBadGif reads as GIF even for a
// name of another type. Only codes outside the switch fall back to the type, and to "graphic" when
// there is none.
QString ImageEngine::LoadFailureMessage(int32_t code, const QString& typeCode,
                                        const QString& displayName) {
    const QString quoted = QLatin1Char('\'') + displayName + QLatin1Char('\'');
    const auto invalid = [&](const QString& type) {
        return quoted + QStringLiteral(" is an invalid ") + type + QStringLiteral(" file!");
    };
    switch (code) {
    case kCantOpen:
        return QStringLiteral("Can't open ") + quoted + QStringLiteral(" file!");
    case kBadBmp:
        return invalid(QStringLiteral("BMP"));
    case kBadGif:
        return invalid(QStringLiteral("GIF"));
    case kBadJpg:
        return invalid(QStringLiteral("JPG"));
    case kBadTga:
        return invalid(QStringLiteral("TGA"));
    case kBadTif:
    case kBadTifHeader:
        return invalid(QStringLiteral("TIF"));
    case kBadPng:
        return invalid(QStringLiteral("PNG"));
    case kBadWebp:
        return invalid(QStringLiteral("WebP"));
    case kBadHeif:
        // HEIC, HEIF and AVIF share a reader: the file's own type names it.
        return invalid(TypeOfCode(typeCode) == ImageType::None ? QStringLiteral("HEIF") : typeCode);
    default:
        break;
    }
    // Codes of no text of their own (PCX has none): name the type the file was read as.
    if (TypeOfCode(typeCode) != ImageType::None)
        return invalid(TypeDisplayName(TypeOfCode(typeCode)));
    return invalid(QStringLiteral("graphic"));
}

// The depth is used only by the bits/pixel text and the name only by the invalid-file text, so a
// caller without a depth can pass 0 with kBadImage.
QString ImageEngine::AllocFailureMessage(int32_t code, int32_t bitsPerPixel,
                                         const QString& displayName) {
    switch (code) {
    case kBadBitsPerPixel:
        return QStringLiteral("This file has a bits/pixel value of ") +
               QString::number(bitsPerPixel) + QStringLiteral(", and ") + kProgramName +
               QStringLiteral(" can only handle bits/pixel values of 1, 4, 8, or 24.");
    case kNoMemory:
        return QStringLiteral("There is not enough memory to allocate for this image.  Close "
                              "down some applications and then try again.");
    case kBadImage:
        return QLatin1Char('\'') + displayName + QStringLiteral("' is an invalid graphic file!");
    default:
        return {};
    }
}

} // namespace vimo

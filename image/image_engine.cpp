/*
 * Keeps pictures in four marked slots and moves files into the working one. A whole load queries
 * the file's info record, empties the work and undo slots, allocates both from that record and
 * only then decodes. The reduced loads expect that query to have been made already, decode into an
 * image of their own and hand it to the work slot only on success. Slots are filled and emptied
 * through marks that decide whether the library's free routine is called, so a repeated release
 * does nothing. No load here sets CurrentImage's FileName.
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

// The routines are copied into the engine, but the helpers are held by reference and must outlive
// it.
ImageEngine::ImageEngine(CommandHelpers& helpers, const ImageRoutines& routines)
    : helpers_(helpers), routines_(routines) {}

ImageEngine::~ImageEngine() {
    FreeWorkImage();
    FreeUndoImage();
    FreePreviewImage();
    FreeEightBitImage();
}

void ImageEngine::FreeSlot(Slot which) {
    const int index = Index(which);
    // An empty slot is skipped, so failure paths can release a slot that an inner call has already
    // released.
    if (allocated_[index] != 1)
        return;
    routines_.freeimage(&slots_[index]);
    allocated_[index] = 0;
}

int32_t ImageEngine::AllocSlot(Slot which, int32_t width, int32_t height, int32_t bitsPerPixel) {
    // Releasing first keeps the old image from leaking when its descriptor is overwritten. It also
    // clears the mark, so a failed allocation leaves the slot empty.
    FreeSlot(which);
    const int32_t code = routines_.allocimage(&slots_[Index(which)], width, height, bitsPerPixel);
    if (code == kOk)
        allocated_[Index(which)] = 1;
    return code;
}

std::optional<InfoSize> ImageEngine::InfoRecordSize(const QString& typeCode) const {
    return RecordSize(info_, TypeOfCode(typeCode));
}

int32_t ImageEngine::QueryImageInfo(const QString& typeCode, const QString& fileName) {
    return QueryInfo(routines_, TypeOfCode(typeCode), QFile::encodeName(fileName).constData(),
                     info_);
}

// The record is chosen by the display name alone, so the last query of that type must have been
// for this same file. CurrentImage changes only for the work slot.
int ImageEngine::AllocFromRecord(Slot which, const QString& displayName) {
    const std::optional<InfoSize> size = InfoRecordSize(FileTypeCode(displayName));
    if (!size) {
        // A name of no type has no record to allocate from.
        FreeSlot(which);
        // The bits value is 0 because the kBadImage text does not use it.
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
    // The two images are kept as a pair: without room for the undo image the working one goes too.
    if (which == Slot::Undo)
        FreeWorkImage();
    const QString message = AllocFailureMessage(code, size->bitsPerPixel, displayName);
    // A code without a text still returns 1, just with no box.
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

// The type comes from the display name and the bytes from the path, so an archive member can be
// read from a temporary file of another name.
QString ImageEngine::LoadImageFile(const QString& path, const QString& displayName) {
    const QString typeCode = FileTypeCode(displayName);
    const int32_t queried = QueryImageInfo(typeCode, path);
    if (queried != kOk) {
        helpers_.BusyOff();
        return LoadFailureMessage(queried, typeCode, displayName);
    }
    // Reached only after a good query, so a file that can't be queried leaves the slots as they
    // were. Both are emptied before either allocation, which lets the new pair use the old pair's
    // memory.
    FreeWorkImage();
    FreeUndoImage();
    const QString noMemory = QStringLiteral("Cannot allocate enough memory!");
    if (AllocWorkImage(displayName) != 0)
        return noMemory;
    if (AllocUndoImage(displayName) != 0) {
        FreeWorkImage();
        return noMemory;
    }

    const int32_t loaded = LoadWhole(routines_, TypeOfCode(typeCode),
                                     QFile::encodeName(path).constData(), &WorkImage());
    if (loaded == kOk)
        return {};
    // Drops the partly loaded image and its undo twin; CurrentImage keeps the size of the file
    // that failed.
    FreeWorkImage();
    FreeUndoImage();
    return LoadFailureMessage(loaded, typeCode, displayName);
}

bool ImageEngine::LoadScaledJpeg(const QString& path, int32_t minWidth, int32_t minHeight) {
    const InfoRecordJpg& full = info_.jpg;
    // Held in a variable because the lambda uses its pointer after this statement has ended.
    const QByteArray name = QFile::encodeName(path);
    return TakeReduced({full.width, full.height, full.bitsPerPixel}, [&](OwnedImage& out) {
        // The qualifier is needed: inside the class the plain name finds the member function, not
        // the free one.
        return vimo::LoadScaledJpeg(routines_, name.constData(), full, minWidth, minHeight, out);
    });
}

bool ImageEngine::LoadAsPreview(const QString& typeCode, const QString& path, int32_t width,
                                int32_t height, bool prove) {
    const ImageType type = TypeOfCode(typeCode);
    // Another type is turned away before TakeReduced runs, so the slots keep their images.
    if (!LoadsAsPreview(type))
        return false;
    const InfoRecordPicture& full = info_.picture;
    const QByteArray name = QFile::encodeName(path);
    return TakeReduced({full.width, full.height, full.bitsPerPixel}, [&](OwnedImage& out) {
        return LoadPicturePreview(routines_, type, name.constData(), full, width, height, prove,
                                  out);
    });
}

// On failure both slots are left empty and CurrentImage is unchanged, ready for a whole load.
bool ImageEngine::TakeReduced(const InfoSize& full, const std::function<bool(OwnedImage&)>& load) {
    FreeWorkImage();
    FreeUndoImage();
    OwnedImage out(routines_);
    if (!load(out))
        return false;
    // The work slot was emptied above, so nothing is lost by overwriting its descriptor. The mark
    // must follow, or FreeSlot would never release the image.
    slots_[Index(Slot::Work)] = out.Release();
    allocated_[Index(Slot::Work)] = 1;
    // This is the file's size, not the decoded one: a 4000 x 3000 JPEG reduced to 1/4 gives a 1000
    // x 750 WorkImage while CurrentImage says 4000 x 3000.
    currentImage_.Width = full.width;
    currentImage_.Height = full.height;
    currentImage_.BitsPerPixel = full.bitsPerPixel;
    return true;
}

void ImageEngine::SwapSlots(Slot a, Slot b) {
    std::swap(slots_[Index(a)], slots_[Index(b)]);
    // The marks travel with the descriptors; otherwise an empty slot could be freed and a full one
    // leaked.
    std::swap(allocated_[Index(a)], allocated_[Index(b)]);
}

bool ImageEngine::MakeGrayCopy() {
    if (AllocSlot(Slot::EightBit, currentImage_.Width, currentImage_.Height, 8) != kOk)
        return false;
    // A failed conversion leaves the slot allocated, holding no usable copy, until it is freed or
    // allocated again.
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

QString ImageEngine::LoadFailureMessage(int32_t code, const QString& typeCode,
                                        const QString& displayName) {
    const QString quoted = QLatin1Char('\'') + displayName + QLatin1Char('\'');
    const auto invalid = [&](const QString& type) {
        return quoted + QStringLiteral(" is an invalid ") + type + QStringLiteral(" file!");
    };
    // The code outranks the type: kBadGif says GIF whatever the file is called. A name of no
    // graphic type arrives as kBadImage and falls through to "graphic".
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

// The bits value appears only in the kBadBitsPerPixel text, the display name only in the kBadImage
// one.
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

#pragma once
// The image engine's state: the four image slots every image command shares, the record of
// the working image, the six info records, and loading a file into the working image.

#include "core/image_types.h"
#include "image/lib/imglib.h"
#include "image/picture_load.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace vimo {

class CommandHelpers;

// The four image slots.
enum class Slot : int { Work = 0, Undo = 1, Preview = 2, EightBit = 3 };

// Describes the working image.
struct ImageInfo {
    QString FileName; // a disk file's full path or an archive member's name
    int32_t BitsPerPixel = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// One per program. Messages of the allocations go through the command helpers' ShowError.
// The slots are released when the engine is destroyed.
class ImageEngine {
public:
    explicit ImageEngine(CommandHelpers& helpers,
                         const ImageRoutines& routines = ImageRoutines::Library());
    ~ImageEngine();
    ImageEngine(const ImageEngine&) = delete;
    ImageEngine& operator=(const ImageEngine&) = delete;

    imglib::ImageDescriptor& WorkImage() { return slot(Slot::Work); }
    imglib::ImageDescriptor& UndoImage() { return slot(Slot::Undo); }
    imglib::ImageDescriptor& PreviewImage() { return slot(Slot::Preview); }
    imglib::ImageDescriptor& EightBitImage() { return slot(Slot::EightBit); }
    imglib::ImageDescriptor& slot(Slot which) { return slots_[Index(which)]; }
    // 1 exactly while the slot holds an image allocated through allocimage.
    uint8_t SlotAllocated(Slot which) const { return allocated_[Index(which)]; }

    // Releases the slot, then allocates it; sets its mark on success. Returns allocimage's
    // code. For the other image commands that fill a slot of their own.
    int32_t AllocSlot(Slot which, int32_t width, int32_t height, int32_t bitsPerPixel);
    // Calls freeimage only when the slot's mark is 1, then clears the mark.
    void FreeSlot(Slot which);
    void FreeWorkImage() { FreeSlot(Slot::Work); }
    void FreeUndoImage() { FreeSlot(Slot::Undo); }
    void FreePreviewImage() { FreeSlot(Slot::Preview); }
    void FreeEightBitImage() { FreeSlot(Slot::EightBit); }

    // The library routines the engine calls (the stateless loads of other threads use them too).
    const ImageRoutines& routines() const { return routines_; }

    ImageInfo& CurrentImage() { return currentImage_; }
    const ImageInfo& CurrentImage() const { return currentImage_; }

    const InfoRecords& Info() const { return info_; }
    // Width, height and bits per pixel of the type's record (for BMP the 16-bit bit count and
    // the height's magnitude: a top-down file has a negative one); nullopt for a name of no
    // type.
    std::optional<InfoSize> InfoRecordSize(const QString& typeCode) const;

    // Runs the type's info routine on the file into the type's record; returns its code.
    // A type code of no graphic type returns kBadImage and touches no record.
    int32_t QueryImageInfo(const QString& typeCode, const QString& fileName);
    // Allocates WorkImage from the record of the display name's type (which must hold a
    // fresh query) and copies its size and depth into CurrentImage. 0, or 1 after showing
    // the code's message.
    int AllocWorkImage(const QString& displayName);
    // The same for UndoImage; CurrentImage is not touched. On failure WorkImage is released.
    int AllocUndoImage(const QString& displayName);
    // Loads the file at path into WorkImage (UndoImage allocated alike, not filled). The type
    // and every message come from the display name. Empty text on success, else the message.
    QString LoadImageFile(const QString& path, const QString& displayName);
    // Loads a JPEG for a preview: decodes it straight at 1/2, 1/4 or 1/8 of its size into
    // WorkImage, the largest reduction that still covers minWidth x minHeight. The whole file
    // is read and decoded, so damaged data fails as in a whole load, and the whole load's two
    // allocations are tried first, so a file too large to open is refused too. The JPG info
    // record must hold a fresh query of the file; CurrentImage then describes the file as
    // after a whole load, and UndoImage is empty. False, with nothing shown, when no reduction
    // covers the size or a step fails; the caller then loads the file whole (which shows the
    // messages).
    bool LoadScaledJpeg(const QString& path, int32_t minWidth, int32_t minHeight);
    // Loads a WebP, HEIF, HEIC or AVIF file as its preview, width x height in 24 bits, in the
    // same way (the picture record must hold a fresh query, the whole load's allocations are
    // tried first, CurrentImage describes the file, UndoImage is empty); the picture is never
    // held whole on our side. A HEIF picture is scaled from the embedded thumbnail that covers
    // that size, else from its primary image; with `prove` the primary image is decoded in any
    // case, so a damaged picture fails even when its thumbnail is sound (a WebP is decoded
    // whole always). False, with nothing shown, for another type or when a step fails; the
    // caller then loads the file whole.
    bool LoadAsPreview(const QString& typeCode, const QString& path, int32_t width, int32_t height,
                       bool prove);
    // Exchanges the images of two slots with their marks; no pixel is copied.
    void SwapSlots(Slot a, Slot b);

    // Build EightBitImage from WorkImage at CurrentImage's size: a gray copy, or the colour-
    // scattered copy on the rainbow palette. True on success.
    bool MakeGrayCopy();
    bool MakeEightBitCopy();

    // The text for a failed query or load of a file of the given type code.
    static QString LoadFailureMessage(int32_t code, const QString& typeCode,
                                      const QString& displayName);
    // The box for a failed allocation; empty for a code that has none.
    static QString AllocFailureMessage(int32_t code, int32_t bitsPerPixel,
                                       const QString& displayName);

private:
    // Empties both slots, runs the reduced load into WorkImage and sets CurrentImage to full.
    bool TakeReduced(const InfoSize& full, const std::function<bool(OwnedImage&)>& load);
    static constexpr int Index(Slot which) { return static_cast<int>(which); }
    int AllocFromRecord(Slot which, const QString& displayName);

    CommandHelpers& helpers_;
    ImageRoutines routines_;
    std::array<imglib::ImageDescriptor, 4> slots_{};
    std::array<uint8_t, 4> allocated_{};
    ImageInfo currentImage_;
    InfoRecords info_;
};

} // namespace vimo

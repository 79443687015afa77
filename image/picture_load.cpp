/*
 * Routes a picture file by its type to the info and load routines of a table the caller passes in,
 * and builds reduced decodes beside them. For a whole load, QueryInfo fills the type's record,
 * RecordSize turns that record into dimensions, and LoadWhole fills an image allocated at them.
 * LoadScaledJpeg and LoadPicturePreview choose a decoder and hand it to LoadReduced, which does
 * the allocating and the cleanup. Those reduced decoders are called in the library directly, so
 * replacing table entries does not affect them.
 */
#include "image/picture_load.h"

#include "image/lib/jpeg.h"

#include <cstdlib>
#include <utility>

namespace vimo {

using namespace imglib;

const ImageRoutines& ImageRoutines::Library() {
    // Initialised once even when several threads call first, and alive until the program ends, so
    // an OwnedImage may keep a reference to it.
    static const ImageRoutines routines;
    return routines;
}

int32_t OwnedImage::Alloc(int32_t width, int32_t height, int32_t bitsPerPixel) {
    // Must come before allocimage, which is given the same descriptor; otherwise the pixels held
    // so far could no longer be freed.
    Free();
    const int32_t code = routines_.allocimage(&image_, width, height, bitsPerPixel);
    allocated_ = code == kOk;
    return code;
}

void OwnedImage::Free() {
    // Makes a repeated Free, or the destructor after Release or a failed Alloc, do nothing.
    if (!allocated_)
        return;
    routines_.freeimage(&image_);
    allocated_ = false;
}

ImageDescriptor OwnedImage::Release() {
    ImageDescriptor image = image_;
    image_ = ImageDescriptor{};
    // From here the destructor leaves the pixels alone; the caller has to free them.
    allocated_ = false;
    return image;
}

int32_t QueryInfo(const ImageRoutines& routines, ImageType type, const char* fileName,
                  InfoRecords& records) {
    switch (type) {
    case ImageType::Bmp:
        return routines.bmpinfo(fileName, &records.bmp);
    case ImageType::Gif:
        return routines.gifinfo(fileName, &records.gif);
    case ImageType::Jpg:
        return routines.jpeginfo(fileName, &records.jpg);
    case ImageType::Pcx:
        return routines.pcxinfo(fileName, &records.pcx);
    case ImageType::Tif:
        return routines.tiffinfo(fileName, &records.tif);
    case ImageType::Tga:
        return routines.tgainfo(fileName, &records.tga);
    case ImageType::Png:
        return routines.pnginfo(fileName, &records.picture);
    case ImageType::Webp:
        return routines.webpinfo(fileName, &records.picture);
    case ImageType::Heif:
    case ImageType::Avif:
        return routines.heifinfo(fileName, &records.picture);
    case ImageType::None:
        break;
    }
    // Reached for None and for a value outside the enumeration.
    return kBadImage;
}

// Reads the record without checking it was filled: after a failed or skipped QueryInfo the size
// may be 0 x 0 x 0.
std::optional<InfoSize> RecordSize(const InfoRecords& records, ImageType type) {
    switch (type) {
    case ImageType::Bmp:
        // A top-down file keeps its negative height in the record; its rows are the
        // magnitude (bmpinfo refuses the one height without one).
        return InfoSize{records.bmp.width, std::abs(records.bmp.height), records.bmp.bitsPerPixel};
    case ImageType::Gif:
        return InfoSize{records.gif.width, records.gif.height, records.gif.bitsPerPixel};
    case ImageType::Jpg:
        return InfoSize{records.jpg.width, records.jpg.height, records.jpg.bitsPerPixel};
    case ImageType::Pcx:
        return InfoSize{records.pcx.width, records.pcx.height, records.pcx.bitsPerPixel};
    case ImageType::Tif:
        return InfoSize{records.tif.width, records.tif.height, records.tif.bitsPerPixel};
    case ImageType::Tga:
        return InfoSize{records.tga.width, records.tga.height, records.tga.bitsPerPixel};
    case ImageType::Png:
    case ImageType::Webp:
    case ImageType::Heif:
    case ImageType::Avif:
        return InfoSize{records.picture.width, records.picture.height,
                        records.picture.bitsPerPixel};
    case ImageType::None:
        break;
    }
    return std::nullopt;
}

int32_t LoadWhole(const ImageRoutines& routines, ImageType type, const char* fileName,
                  ImageDescriptor* image) {
    switch (type) {
    case ImageType::Bmp:
        return routines.loadbmp(fileName, image);
    case ImageType::Gif:
        return routines.loadgif(fileName, image);
    case ImageType::Jpg:
        return routines.loadjpg(fileName, image);
    case ImageType::Pcx:
        return routines.loadpcx(fileName, image);
    case ImageType::Tif:
        return routines.loadtif(fileName, image);
    case ImageType::Tga:
        return routines.loadtga(fileName, image);
    case ImageType::Png:
        return routines.loadpng(fileName, image);
    case ImageType::Webp:
        return routines.loadwebp(fileName, image);
    case ImageType::Heif:
    case ImageType::Avif:
        return routines.loadheif(fileName, image);
    case ImageType::None:
        break;
    }
    return kBadImage;
}

bool WholeLoadFits(const ImageRoutines& routines, const InfoSize& full) {
    OwnedImage work(routines);
    OwnedImage undo(routines);
    // Both images are held at once, so the trial covers their sum: 4000 x 3000 at 24 bits needs
    // about 36 MB twice. The destructors release them before the caller allocates.
    return work.Alloc(full.width, full.height, full.bitsPerPixel) == kOk &&
           undo.Alloc(full.width, full.height, full.bitsPerPixel) == kOk;
}

bool LoadReduced(const ImageRoutines& routines, const InfoSize& full, const InfoSize& reduced,
                 const std::function<int32_t(ImageDescriptor*)>& load, OwnedImage& out) {
    // Done first so that an earlier image does not take memory from the trial.
    out.Free();
    if (!WholeLoadFits(routines, full) ||
        out.Alloc(reduced.width, reduced.height, reduced.bitsPerPixel) != kOk)
        return false;
    if (load(&out.get()) != kOk) {
        // A failed load may have written some rows; they are dropped.
        out.Free();
        return false;
    }
    return true;
}

bool LoadScaledJpeg(const ImageRoutines& routines, const char* fileName, const InfoRecordJpg& full,
                    int32_t minWidth, int32_t minHeight, OwnedImage& out) {
    // A side decoded at 1/denom has ceil(side / denom) pixels.
    const auto covers = [](int32_t side, int32_t denom, int32_t atLeast) {
        // Widened to 64 bits so the sum cannot overflow. A side of 1001 at 1/8 gives 1008 / 8 =
        // 126, which covers 126 but not 127.
        return (int64_t{side} + denom - 1) / denom >= atLeast;
    };
    int32_t denom = 0;
    // Strongest reduction first. For 4000 x 3000 to cover 600 x 400, 1/8 gives 500 x 375, too
    // small; 1/4 gives 1000 x 750 and is taken.
    for (const int32_t candidate : {8, 4, 2}) {
        if (covers(full.width, candidate, minWidth) && covers(full.height, candidate, minHeight)) {
            denom = candidate;
            break;
        }
    }
    // Returns before LoadReduced, so out keeps whatever it held.
    if (denom == 0)
        return false;
    InfoRecordJpg scaled{};
    // The library reports the reduced size and depth, and out is allocated from that report.
    if (jpeginfoscaled(fileName, &scaled, denom) != kOk)
        return false;
    return LoadReduced(
        routines, {full.width, full.height, full.bitsPerPixel},
        {scaled.width, scaled.height, scaled.bitsPerPixel},
        [&](ImageDescriptor* image) { return loadjpgscaled(fileName, image, denom); }, out);
}

bool LoadsAsPreview(ImageType type) {
    return type == ImageType::Webp || type == ImageType::Heif || type == ImageType::Avif;
}

bool LoadPicturePreview(const ImageRoutines& routines, ImageType type, const char* fileName,
                        const InfoRecordPicture& full, int32_t width, int32_t height, bool prove,
                        OwnedImage& out) {
    if (!LoadsAsPreview(type))
        return false;
    return LoadReduced(
        routines, {full.width, full.height, full.bitsPerPixel}, {width, height, 24},
        [&](ImageDescriptor* image) {
            // Every type but WebP goes to the HEIF decoder, so a type added to LoadsAsPreview
            // needs its own branch here.
            return type == ImageType::Webp ? loadwebppreview(fileName, image)
                                           : loadheifpreview(fileName, image, prove ? 1 : 0);
        },
        out);
}

} // namespace vimo

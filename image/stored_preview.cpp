/*
 * Turns one picture file into the bytes of a small JPEG, without using the engine's slots. It
 * queries the file's info, then tries the cheapest decode the type allows: straight to preview
 * size, a reduced JPEG, or the whole picture. Unless the decode already gave the preview, the
 * result is resized into a second image, and the preview is then encoded in memory. Each failure
 * ends the run with its own outcome and the library's code.
 */
#include "image/stored_preview.h"

#include "image/image_engine.h"
#include "image/lib/jpeg.h"
#include "image/preview.h"

#include <QFile>

#include <vector>

namespace vimo {

using namespace imglib;

namespace {

using Outcome = StoredPreviewJpeg::Outcome;

// Takes the partial result by value, so the picture size and any allocation message survive a
// failure while the JPEG bytes are always dropped.
StoredPreviewJpeg Failed(Outcome outcome, int32_t code, StoredPreviewJpeg result = {}) {
    result.outcome = outcome;
    result.code = code;
    result.jpeg.clear();
    return result;
}

// The whole load, as opening the file does it: both allocations, then the type's routine.
StoredPreviewJpeg LoadWholeInto(const ImageRoutines& routines, ImageType type, const char* fileName,
                                const QString& name, const InfoRecords& records,
                                OwnedImage& whole) {
    StoredPreviewJpeg result;
    const InfoSize size = RecordSize(records, type).value_or(InfoSize{});
    result.picture = size;
    int32_t code = whole.Alloc(size.width, size.height, size.bitsPerPixel);
    if (code == kOk) {
        // This image is never filled: its allocation only has to succeed, so that a file is
        // refused here when memory lacks room for the second copy.
        OwnedImage undo(routines);
        code = undo.Alloc(size.width, size.height, size.bitsPerPixel);
        if (code != kOk)
            whole.Free();
    }
    if (code != kOk) {
        result.allocationMessage = ImageEngine::AllocFailureMessage(code, size.bitsPerPixel, name);
        return Failed(Outcome::NotLoaded, code, std::move(result));
    }
    code = LoadWhole(routines, type, fileName, &whole.get());
    if (code != kOk) {
        whole.Free();
        return Failed(Outcome::NotLoaded, code, std::move(result));
    }
    result.outcome = Outcome::Made;
    return result;
}

} // namespace

StoredPreviewJpeg MakeStoredPreviewJpeg(const QString& path, const QString& name,
                                        const ImageRoutines& routines) {
    // The type comes from name, not path, so the file on disk may carry a different extension.
    const ImageType type = TypeOfCode(FileTypeCode(name));
    // Held in a variable because the loaders below are all given pointers into it.
    const QByteArray file = QFile::encodeName(path);
    InfoRecords records;
    const int32_t queried = QueryInfo(routines, type, file.constData(), records);
    if (queried != kOk)
        return Failed(Outcome::NotLoaded, queried);

    StoredPreviewJpeg result;
    // This is the size of the source picture, not of the preview made from it.
    result.picture = RecordSize(records, type).value_or(InfoSize{});
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    OwnedImage picture(routines);
    // A WebP or HEIF picture is scaled as it is decoded (a HEIF one from its thumbnail where one
    // covers the preview, its primary image proved all the same); it is the preview then.
    const bool asPreview = LoadsAsPreview(type) &&
                           FitPreviewSize(records.picture.width, records.picture.height,
                                          previewWidth, previewHeight) &&
                           LoadPicturePreview(routines, type, file.constData(), records.picture,
                                              previewWidth, previewHeight, true, picture);
    OwnedImage preview(routines);
    if (!asPreview) {
        // The reduced decode refuses what the whole load would refuse; the whole load then
        // runs and says so.
        const bool scaled =
            type == ImageType::Jpg &&
            FitPreviewSize(records.jpg.width, records.jpg.height, previewWidth, previewHeight) &&
            LoadScaledJpeg(routines, file.constData(), records.jpg, previewWidth, previewHeight,
                           picture);
        if (!scaled) {
            StoredPreviewJpeg whole =
                LoadWholeInto(routines, type, file.constData(), name, records, picture);
            if (whole.outcome != Outcome::Made)
                return whole;
            // The fit is needed here because for types other than JPEG the test above stops before
            // computing a size.
            if (!FitPreviewSize(whole.picture.width, whole.picture.height, previewWidth,
                                previewHeight))
                return Failed(Outcome::NotFitted, kBadImage, std::move(result));
        }
        // The preview takes the source's own depth here, not the one PreviewDepth gives.
        const int32_t allocated =
            preview.Alloc(previewWidth, previewHeight, result.picture.bitsPerPixel);
        if (allocated != kOk)
            return Failed(Outcome::NoMemory, allocated, std::move(result));
        const int32_t resized = imglib::resize(&picture.get(), &preview.get());
        if (resized != kOk)
            return Failed(Outcome::NotResized, resized, std::move(result));
        // The decoded picture is no longer needed once resized, so it is released before the
        // encoder asks for memory of its own.
        picture.Free();
    }
    // When the decode already gave the preview, the second image was never allocated and must not
    // be read.
    const ImageDescriptor& made = asPreview ? picture.get() : preview.get();
    std::vector<uint8_t> jpeg;
    const int32_t written = savejpgmem(&made, kPreviewJpegQuality, jpeg);
    if (written != kOk)
        return Failed(Outcome::NotWritten, written, std::move(result));
    result.outcome = Outcome::Made;
    result.code = kOk;
    // This constructor copies the bytes, so the result stays valid after the vector is destroyed
    // on return.
    result.jpeg =
        QByteArray(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
    return result;
}

} // namespace vimo

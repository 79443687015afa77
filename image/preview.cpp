/*
 * Shows the file pane's selected picture in the small preview box and keeps or drops the full
 * image behind it. The command and the click take much the same path: derive the type code, query
 * the info record, fit the size, allocate the preview slot, load, resize into that slot, draw,
 * free the slot. They share the engine's work and undo images and the previewLoaded flag, which
 * tells ClearCommand whether a full image has to be released. The query must come before the fit,
 * because the size is read from the record.
 */
#include "image/preview.h"

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "core/twips.h"
#include "image/image_engine.h"

#include <QFile>

#include <limits>
#include <optional>

namespace vimo {

using namespace imglib;

namespace {

const QString kNoPreviewMemory = QStringLiteral("Can't allocate the memory for this function.");

} // namespace

bool FitPreviewSize(int32_t imageWidth, int32_t imageHeight, int32_t& previewWidth,
                    int32_t& previewHeight) {
    previewWidth = kPreviewBoxWidth;
    // The product is a 32-bit whole number; the division is in floating point.
    const int64_t product = int64_t{imageHeight} * kPreviewBoxWidth;
    // The product is formed in 64 bits so that the range test itself cannot overflow; heights
    // above 12132675 are refused. The test for zero keeps the division below defined.
    if (imageWidth == 0 || product > std::numeric_limits<int32_t>::max() ||
        product < std::numeric_limits<int32_t>::min())
        return false;
    const double height = static_cast<double>(product) / imageWidth;
    if (height > std::numeric_limits<int32_t>::max() ||
        height < std::numeric_limits<int32_t>::min())
        return false;
    // For 640 x 480 the height is 84960 / 640 = 132.75, rounded to 133, so the preview is 177 x
    // 133. The limit is tested on the rounded value, so 134.4 still fits.
    const int32_t rounded = RoundEven(height);
    if (rounded > kPreviewBoxHeight) {
        // 480 x 640 first gives a height of 236; then 23718 / 236 = 100.5 goes to the even 100,
        // and the preview is 100 x 134.
        previewWidth =
            RoundEven(static_cast<double>(kPreviewBoxWidth * kPreviewBoxHeight) / rounded);
        previewHeight = kPreviewBoxHeight;
    } else {
        previewHeight = rounded;
    }
    return true;
}

int32_t PreviewDepth(const QString& typeCode) {
    switch (TypeOfCode(typeCode)) {
    case ImageType::Jpg:
    case ImageType::Tga:
        return 24;
    case ImageType::Bmp:
    case ImageType::Gif:
    case ImageType::Pcx:
    case ImageType::Tif:
        return 8;
    case ImageType::Png:
    case ImageType::Webp:
    case ImageType::Heif:
    case ImageType::Avif:
        return 24;
    // There is no default case, so a type added to ImageType without a case here gets depth 0.
    case ImageType::None:
        break;
    }
    return 0;
}

Preview::Preview(CommandHelpers& helpers, ImageEngine& engine, PreviewView& view,
                 FirstSelectedFile firstSelectedFile)
    : helpers_(helpers), engine_(engine), view_(view),
      firstSelectedFile_(std::move(firstSelectedFile)) {}

bool Preview::FitPreview(int32_t imageWidth, int32_t imageHeight, int32_t& previewWidth,
                         int32_t& previewHeight, int frameOption) {
    const bool fitted = FitPreviewSize(imageWidth, imageHeight, previewWidth, previewHeight);
    helpers_.state().lastResult = fitted ? 0 : 1;
    // A failed fit leaves the frame as it was. A 177 x 133 preview gives a frame of 193 x 149
    // pixels, converted to twips separately for each axis.
    if (fitted && frameOption == 1)
        view_.setFrameSize(PixelsToTwipsX(previewWidth + 2 * kPreviewFrameMargin),
                           PixelsToTwipsY(previewHeight + 2 * kPreviewFrameMargin));
    return fitted;
}

int32_t Preview::WritePreviewJpeg(const QString& path) {
    // The encoded name is a temporary that lives until the call ends, so its pointer must not be
    // kept beyond this statement.
    return savejpg(QFile::encodeName(path).constData(), &engine_.WorkImage(), kPreviewJpegQuality);
}

int32_t Preview::WritePreviewJpeg(int descriptor) {
    return savejpgfd(descriptor, &engine_.WorkImage(), kPreviewJpegQuality);
}

int32_t Preview::DrawPreviewImage() {
    // Clearing comes before the size check, so a bad image leaves an empty box and not the
    // previous picture.
    view_.clearPreview();
    const ImageDescriptor& image = engine_.PreviewImage();
    if (image.width <= 0 || image.height <= 0)
        return kBadImage;
    return view_.showPreview(image);
}

void Preview::PreviewCommand() {
    AppState& state = helpers_.state();
    // A command already running (a pause of a long command) drops the click.
    CommandGuard guard(state);
    if (!guard.active())
        return;
    // Calling an empty std::function throws, so a missing callback is treated as no selection.
    const QString path = firstSelectedFile_ ? firstSelectedFile_() : QString();
    const QString typeCode = FileTypeCode(path);
    if (TypeOfCode(typeCode) == ImageType::None)
        return;
    // A file the library cannot describe cannot load either; the command then ends as a
    // failed load does, silently, instead of sizing the preview from a stale record.
    if (engine_.QueryImageInfo(typeCode, path) != kOk)
        return;
    const InfoSize size = engine_.InfoRecordSize(typeCode).value_or(InfoSize{});
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    FitPreview(size.width, size.height, previewWidth, previewHeight, 1);

    engine_.FreePreviewImage();
    if (engine_.AllocSlot(Slot::Preview, previewWidth, previewHeight, PreviewDepth(typeCode)) !=
        kOk) {
        helpers_.ShowError(kNoPreviewMemory);
        return;
    }
    helpers_.BusyOn();
    // The returned text is not shown; the allocation boxes of the load are.
    const bool loaded = engine_.LoadImageFile(path, path).isEmpty();
    if (loaded) {
        // The copy is taken while WorkImage still holds the full picture just loaded; the resize
        // only reads from it.
        copyimage(&engine_.WorkImage(), &engine_.UndoImage());
        resize(&engine_.WorkImage(), &engine_.PreviewImage());
        DrawPreviewImage();
    }
    engine_.FreePreviewImage();
    helpers_.BusyOff();
    // The remembered path changes only on success. After a failed load that leaves the work image
    // allocated, neither branch runs and the flag keeps its value.
    if (loaded) {
        state.previewLoaded = true;
        showingMember_ = false;
        previewedFile_ = path;
    } else if (engine_.SlotAllocated(Slot::Work) == 0) {
        // The failed load emptied the working image: nothing is left to open.
        state.previewLoaded = false;
    }
}

void Preview::AutoPreview() {
    AppState& state = helpers_.state();
    // The flag is only tested here; no CommandGuard is taken, unlike in PreviewCommand.
    if (state.inCommand == 1 || state.options.autoPreview == 0)
        return;
    const QString path = firstSelectedFile_ ? firstSelectedFile_() : QString();
    const QString typeCode = FileTypeCode(path);
    if (TypeOfCode(typeCode) == ImageType::None)
        return;
    const QString invalid = path + QStringLiteral(" is an invalid graphic file!");
    if (engine_.QueryImageInfo(typeCode, path) != kOk) {
        helpers_.ShowError(invalid);
        return;
    }
    const InfoSize size = engine_.InfoRecordSize(typeCode).value_or(InfoSize{});
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    const bool fitted = FitPreview(size.width, size.height, previewWidth, previewHeight, 1);
    engine_.FreePreviewImage();
    // The preview slot has already been released at this point, so returning leaves none
    // allocated.
    if (!fitted) {
        helpers_.ShowError(invalid);
        return;
    }
    if (engine_.AllocSlot(Slot::Preview, previewWidth, previewHeight, PreviewDepth(typeCode)) !=
        kOk) {
        helpers_.ShowError(kNoPreviewMemory);
        return;
    }
    helpers_.BusyOn();
    // No full image is kept, so a JPEG may be decoded at a fraction of its size and a WebP or
    // HEIF picture at the preview's; anything that goes wrong there is left to the whole load,
    // with its messages.
    const ImageType type = TypeOfCode(typeCode);
    // The first loader that succeeds ends the chain, so the order runs from the reduced decodes to
    // the whole load. Whichever one succeeds must leave its picture in WorkImage, as the resize
    // below reads from there.
    const bool loaded =
        (type == ImageType::Jpg && engine_.LoadScaledJpeg(path, previewWidth, previewHeight)) ||
        engine_.LoadAsPreview(typeCode, path, previewWidth, previewHeight, false) ||
        engine_.LoadImageFile(path, path).isEmpty();
    if (loaded) {
        resize(&engine_.WorkImage(), &engine_.PreviewImage());
        // Both images are released before drawing, which needs only PreviewImage.
        engine_.FreeWorkImage();
        engine_.FreeUndoImage();
        DrawPreviewImage();
    }
    engine_.FreePreviewImage();
    helpers_.BusyOff();
    state.previewLoaded = false;
}

void Preview::ClearCommand() {
    AppState& state = helpers_.state();
    if (state.inCommand == 1)
        return;
    view_.clearPreview();
    // Without the flag only the box is emptied, and the work and undo images stay untouched.
    if (state.previewLoaded) {
        state.previewLoaded = false;
        engine_.FreeWorkImage();
        engine_.FreeUndoImage();
    }
}

} // namespace vimo

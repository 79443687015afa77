#pragma once
// Loading picture files with no shared state: the info routines, the whole load and the
// reduced loads a preview needs, each into images and records of the caller's own. The
// image engine runs them on its slots; the add pipeline's workers run them on images of their
// own, on any thread.

#include "core/image_types.h"
#include "image/lib/imglib.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace vimo {

// The library routines the loads call. Library() gives the real ones; a test may replace
// some (e.g. to count freeimage calls or to make an allocation fail).
struct ImageRoutines {
    decltype(&imglib::allocimage) allocimage = imglib::allocimage;
    decltype(&imglib::freeimage) freeimage = imglib::freeimage;
    decltype(&imglib::colortogray) colortogray = imglib::colortogray;
    decltype(&imglib::colorscatter) colorscatter = imglib::colorscatter;
    decltype(&imglib::rainbowpalette) rainbowpalette = imglib::rainbowpalette;
    decltype(&imglib::bmpinfo) bmpinfo = imglib::bmpinfo;
    decltype(&imglib::gifinfo) gifinfo = imglib::gifinfo;
    decltype(&imglib::jpeginfo) jpeginfo = imglib::jpeginfo;
    decltype(&imglib::pcxinfo) pcxinfo = imglib::pcxinfo;
    decltype(&imglib::tiffinfo) tiffinfo = imglib::tiffinfo;
    decltype(&imglib::tgainfo) tgainfo = imglib::tgainfo;
    decltype(&imglib::loadbmp) loadbmp = imglib::loadbmp;
    decltype(&imglib::loadgif) loadgif = imglib::loadgif;
    decltype(&imglib::loadjpg) loadjpg = imglib::loadjpg;
    decltype(&imglib::loadpcx) loadpcx = imglib::loadpcx;
    decltype(&imglib::loadtif) loadtif = imglib::loadtif;
    decltype(&imglib::loadtga) loadtga = imglib::loadtga;
    decltype(&imglib::pnginfo) pnginfo = imglib::pnginfo;
    decltype(&imglib::webpinfo) webpinfo = imglib::webpinfo;
    decltype(&imglib::heifinfo) heifinfo = imglib::heifinfo;
    decltype(&imglib::loadpng) loadpng = imglib::loadpng;
    decltype(&imglib::loadwebp) loadwebp = imglib::loadwebp;
    decltype(&imglib::loadheif) loadheif = imglib::loadheif;

    static const ImageRoutines& Library();
};

// The info records, one per type.
struct InfoRecords {
    imglib::InfoRecordBmp bmp{};
    imglib::InfoRecordGif gif{};
    imglib::InfoRecordJpg jpg{};
    imglib::InfoRecordPcx pcx{};
    imglib::InfoRecordTif tif{};
    imglib::InfoRecordTga tga{};
    // PNG, WebP, HEIF/HEIC and AVIF share one record.
    imglib::InfoRecordPicture picture{};
};

// Width, height and bits per pixel read from a type's info record.
struct InfoSize {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
};

// An image of its holder's, released through the routines' freeimage when it goes.
class OwnedImage {
public:
    explicit OwnedImage(const ImageRoutines& routines) : routines_(routines) {}
    ~OwnedImage() { Free(); }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;

    // Releases what is held, then allocates; allocimage's code.
    int32_t Alloc(int32_t width, int32_t height, int32_t bitsPerPixel);
    void Free();
    bool allocated() const { return allocated_; }
    imglib::ImageDescriptor& get() { return image_; }
    const imglib::ImageDescriptor& get() const { return image_; }
    // Hands the image over to a holder of its own; this one is empty afterwards.
    imglib::ImageDescriptor Release();

private:
    const ImageRoutines& routines_;
    imglib::ImageDescriptor image_{};
    bool allocated_ = false;
};

// Runs the type's info routine on the file into the type's record; its code. A file of no
// picture type gives kBadImage and touches no record.
int32_t QueryInfo(const ImageRoutines& routines, ImageType type, const char* fileName,
                  InfoRecords& records);
// Width, height and bits per pixel of the type's record (for BMP the 16-bit bit count and the
// height's magnitude: a top-down file has a negative one); nullopt for no type.
std::optional<InfoSize> RecordSize(const InfoRecords& records, ImageType type);
// Runs the type's load routine into an image allocated at the record's size; its code.
int32_t LoadWhole(const ImageRoutines& routines, ImageType type, const char* fileName,
                  imglib::ImageDescriptor* image);

// True when the whole load could hold the picture: its two allocations (the working image
// and its undo copy) are made and released again. Large images are mapped lazily, so the
// trial costs no pixel.
bool WholeLoadFits(const ImageRoutines& routines, const InfoSize& full);
// A reduced load: only a picture the whole load could hold is decoded reduced (so it refuses
// what opening the file refuses); out is allocated at `reduced` and filled by load. False,
// with out empty, when a step fails.
bool LoadReduced(const ImageRoutines& routines, const InfoSize& full, const InfoSize& reduced,
                 const std::function<int32_t(imglib::ImageDescriptor*)>& load, OwnedImage& out);
// A JPEG decoded straight at 1/2, 1/4 or 1/8 of its size, the largest reduction that still
// covers minWidth x minHeight; full is the file's record. The whole file is read and decoded,
// so damaged data fails as in a whole load. False when no reduction covers the size or a step
// fails.
bool LoadScaledJpeg(const ImageRoutines& routines, const char* fileName,
                    const imglib::InfoRecordJpg& full, int32_t minWidth, int32_t minHeight,
                    OwnedImage& out);
// The types LoadPicturePreview decodes straight at a preview's size: WebP, HEIF and AVIF.
bool LoadsAsPreview(ImageType type);
// A WebP, HEIF, HEIC or AVIF picture as its preview, width x height in 24 bits, never held
// whole on our side; full is the file's record. A HEIF picture is scaled from the embedded
// thumbnail that covers that size, else from its primary image; with prove the primary image
// is decoded in any case, so a damaged picture fails even when its thumbnail is sound (a WebP
// is decoded whole always). False for another type or when a step fails.
bool LoadPicturePreview(const ImageRoutines& routines, ImageType type, const char* fileName,
                        const imglib::InfoRecordPicture& full, int32_t width, int32_t height,
                        bool prove, OwnedImage& out);

} // namespace vimo

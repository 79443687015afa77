#pragma once
// Our imaging library: images in memory, the six file formats, drawing and pixel routines.
//
// Every routine but freeimage returns a code: 0 success, a negative value a failure (see
// ImgResult). No routine throws, keeps a global error state or prints.
//
// Pixel layout: rows top-down, each row `stride` bytes (a multiple of 4). 24-bit pixels are
// three bytes in the order red, green, blue. 8-bit pixels are palette indices; 4-bit pixels
// are two to a byte, the high nibble first; 1-bit pixels eight to a byte, the most significant
// bit first. Images of 8 bits or fewer carry a palette of 2^bits entries.

#include <cstdint>

class QPaintDevice;
class QPagedPaintDevice;

namespace imglib {

enum ImgResult : int32_t {
    kOk = 0,
    kBadImage = -1, // a descriptor that holds no usable image; also "corrupted" on save
    kDiskFull = -3,
    kCantOpen = -4,
    kBadTif = -6, // also -16
    kCantCreate = -10,
    kCompressedBitmap = -12,
    kNoMemory = -14,
    kBadTifHeader = -16,
    kBadGif = -17,
    kBadTga = -25,
    kBadBitsPerPixel = -26,
    kBadBmp = -27,
    kCorrupted = -42,
    kBadJpg = -43,
    kBadTransparentIndex = -44, // save: the transparent index is not in the palette
    kTooLarge = -45,            // save: a side longer than the format's header can record
    kBadPng = -46,
    kBadWebp = -47,
    kBadHeif = -48, // HEIF, HEIC and AVIF
};

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// An image. Zero-initialised it is empty; allocimage fills it and freeimage empties it.
// Copying the struct does not copy pixels: use copyimage.
struct ImageDescriptor {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0; // 1, 4, 8 or 24
    int32_t stride = 0;       // bytes per row
    uint8_t* pixels = nullptr;
    int32_t paletteSize = 0; // 2^bitsPerPixel for 1, 4 and 8 bits; 0 for 24
    Rgb palette[256];
    int32_t mappedPixels = 0; // internal: how allocimage obtained the pixels
};

// Info records, filled by the info routines. Only the fields named here are guaranteed; the
// byte offsets of width, height and bits per pixel are fixed (static_asserts in imglib.cpp).
struct InfoRecordBmp {        // 40 bytes, laid out as a bitmap information header
    uint32_t headerSize;      // 0
    int32_t width;            // 4
    int32_t height;           // 8
    uint16_t planes;          // 12
    uint16_t bitsPerPixel;    // 14
    uint32_t compression;     // 16
    uint32_t imageSize;       // 20
    int32_t xPixelsPerMeter;  // 24
    int32_t yPixelsPerMeter;  // 28
    uint32_t colorsUsed;      // 32
    uint32_t colorsImportant; // 36
};
struct InfoRecordGif {        // 36 bytes
    int32_t width;            // 0
    int32_t height;           // 4
    int32_t colors;           // 8
    int32_t bitsPerPixel;     // 12
    int32_t interlaced;       // 16
    int32_t transparentIndex; // 20 (-1 when none)
    int32_t imageCount;       // 24
    int32_t reserved[2];      // 28
};
struct InfoRecordJpg {    // 40 bytes
    int32_t fileSize;     // 0
    int32_t width;        // 4
    int32_t height;       // 8
    int32_t components;   // 12
    int32_t progressive;  // 16
    int32_t reserved[4];  // 20
    int32_t bitsPerPixel; // 36
};
struct InfoRecordPcx {    // 32 bytes
    int32_t version;      // 0
    int32_t width;        // 4
    int32_t height;       // 8
    int32_t planes;       // 12
    int32_t bitsPerPlane; // 16
    int32_t bytesPerLine; // 20
    int32_t compressed;   // 24
    int32_t bitsPerPixel; // 28
};
struct InfoRecordTif {       // 36 bytes
    int32_t byteOrder;       // 0
    int32_t width;           // 4
    int32_t height;          // 8
    int32_t samplesPerPixel; // 12
    int32_t bitsPerSample;   // 16
    int32_t compression;     // 20
    int32_t photometric;     // 24
    int32_t imageCount;      // 28
    int32_t bitsPerPixel;    // 32
};
struct InfoRecordTga {         // 56 bytes
    int32_t imageType;         // 0
    int32_t width;             // 4
    int32_t height;            // 8
    int32_t colorMapType;      // 12
    int32_t colorMapLength;    // 16
    int32_t colorMapEntryBits; // 20
    int32_t topDown;           // 24
    int32_t pixelDepth;        // 28
    int32_t bitsPerPixel;      // 32
    int32_t reserved[5];       // 36
};

// The info record of the types beyond the six (PNG, WebP, HEIF/HEIC/AVIF).
struct InfoRecordPicture { // 32 bytes
    int32_t width;         // 0: as the picture is shown (HEIF: after its own turn)
    int32_t height;        // 4
    int32_t bitsPerPixel;  // 8: the depth its load gives: 1, 4 or 8 (palette or gray), or 24
    int32_t channelBits;   // 12: bits a channel in the file (1 to 16)
    int32_t hasAlpha;      // 16: 1 when the file has transparency (loaded over white)
    int32_t frameCount;    // 20: frames (animated WebP) or top-level images (HEIF); else 1
    int32_t reserved[2];   // 24
};

// Bytes per row for a width and depth (rows are padded to 4 bytes); -1 when too large.
int32_t RowStride(int32_t width, int32_t bitsPerPixel);

// Memory. allocimage refuses depths other than 1, 4, 8 and 24 with kBadBitsPerPixel, sizes
// of 0 or less with kBadImage, and buffers over 2 GiB with kNoMemory. The pixels start zeroed;
// paletted images start with a gray palette.
int32_t allocimage(ImageDescriptor* image, int32_t width, int32_t height, int32_t bitsPerPixel);
void freeimage(ImageDescriptor* image);
// Copies pixels and palette into an allocated result of the same size and depth.
int32_t copyimage(const ImageDescriptor* source, ImageDescriptor* result);

// File information.
int32_t bmpinfo(const char* fileName, InfoRecordBmp* info);
int32_t gifinfo(const char* fileName, InfoRecordGif* info);
int32_t jpeginfo(const char* fileName, InfoRecordJpg* info);
int32_t pcxinfo(const char* fileName, InfoRecordPcx* info);
int32_t tiffinfo(const char* fileName, InfoRecordTif* info);
int32_t tgainfo(const char* fileName, InfoRecordTga* info);

// The types beyond the six. heifinfo and loadheif read HEIF, HEIC and AVIF files alike.
int32_t pnginfo(const char* fileName, InfoRecordPicture* info);
int32_t webpinfo(const char* fileName, InfoRecordPicture* info);
int32_t heifinfo(const char* fileName, InfoRecordPicture* info);

// Loading into an image allocated at the size and depth the info routine gave.
int32_t loadbmp(const char* fileName, ImageDescriptor* image);
int32_t loadgif(const char* fileName, ImageDescriptor* image);
int32_t loadjpg(const char* fileName, ImageDescriptor* image);
int32_t loadpcx(const char* fileName, ImageDescriptor* image);
int32_t loadtif(const char* fileName, ImageDescriptor* image);
int32_t loadtga(const char* fileName, ImageDescriptor* image);
// PNG, WebP (the first frame of an animated one) and HEIF's primary image; transparency is
// laid over white.
int32_t loadpng(const char* fileName, ImageDescriptor* image);
int32_t loadwebp(const char* fileName, ImageDescriptor* image);
int32_t loadheif(const char* fileName, ImageDescriptor* image);
// A WebP picture (an animated one's first frame) scaled into `image`, allocated in 24 bits at
// the preview's size; the whole picture is decoded, so a damaged one fails.
int32_t loadwebppreview(const char* fileName, ImageDescriptor* image);
// A preview of the primary image, scaled into `image` (allocated in 24 bits at the preview's
// size): from the largest embedded thumbnail that is at least that large, else from the
// primary image, of which no whole copy is made. With `prove` non-zero the primary image is
// decoded even when a thumbnail serves, so a file whose picture is damaged fails.
int32_t loadheifpreview(const char* fileName, ImageDescriptor* image, int32_t prove);

// Saving. Besides the codes of writing, kTooLarge for an image wider or higher than the
// format records (GIF and TGA: 65,535 pixels) and kBadTransparentIndex for a transparent GIF
// whose index is not in the palette; nothing is written then.
int32_t savebmp(const char* fileName, const ImageDescriptor* image, int32_t reserved);
int32_t savetif(const char* fileName, const ImageDescriptor* image, int32_t reserved);
int32_t savetga(const char* fileName, const ImageDescriptor* image, int32_t reserved);
int32_t savegif(const char* fileName, const ImageDescriptor* image);
// mode 0 plain, 2 with transparentIndex transparent, 3 transparent and interlaced.
int32_t savegifex(const char* fileName, const ImageDescriptor* image, int32_t mode,
                  int32_t transparentIndex);
int32_t savepcx(const char* fileName, const ImageDescriptor* image);
int32_t savejpg(const char* fileName, const ImageDescriptor* image, int32_t quality);
// PNG keeps the depth and palette; WebP takes quality 1 to 100, where 100 is lossless.
int32_t savepng(const char* fileName, const ImageDescriptor* image);
int32_t savewebp(const char* fileName, const ImageDescriptor* image, int32_t quality);

// The same writers onto a descriptor open for writing, which is never reopened by name: the
// bytes go where the descriptor points. The caller keeps the descriptor (closes, syncs and,
// after a failure, removes its file); the writer works on its own copy of it.
int32_t savebmpfd(int descriptor, const ImageDescriptor* image, int32_t reserved);
int32_t savetiffd(int descriptor, const ImageDescriptor* image, int32_t reserved);
int32_t savetgafd(int descriptor, const ImageDescriptor* image, int32_t reserved);
int32_t savegiffd(int descriptor, const ImageDescriptor* image);
int32_t savegifexfd(int descriptor, const ImageDescriptor* image, int32_t mode,
                    int32_t transparentIndex);
int32_t savepcxfd(int descriptor, const ImageDescriptor* image);
int32_t savejpgfd(int descriptor, const ImageDescriptor* image, int32_t quality);
int32_t savepngfd(int descriptor, const ImageDescriptor* image);
int32_t savewebpfd(int descriptor, const ImageDescriptor* image, int32_t quality);

// Draws the image so that image point (x, y) lands at the device's top-left corner.
int32_t viewimage(QPaintDevice* device, int32_t x, int32_t y, const ImageDescriptor* image);

// Printing techniques of printimage.
enum PrintTechnique : int32_t {
    kPrintGray = 0,     // the gray levels as they are; the printer renders them
    kPrintHalftone = 1, // a clustered-dot screen at 45 degrees, black and white
    kPrintScatter = 2,  // serpentine error diffusion, black and white
};

// Where a printout goes, in thousandths of an inch from the top-left of the printable area.
struct PrintRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Prints an 8-bit image (its palette read as gray) into the rectangle at the device's own
// resolution, framed by a black border `border` device pixels wide inside the rectangle. The
// dots are made at the device's resolution and drawn one to one. The call is one print job: it
// begins painting on the device and ends it (which finishes a PDF or sends the job). `reserved`
// is ignored. Codes: kBadImage for a missing device, image or rectangle, an unknown technique,
// an empty rectangle or a negative border; kBadBitsPerPixel for an image that is not 8-bit;
// kCantCreate when the device cannot be painted on; kNoMemory.
int32_t printimage(QPagedPaintDevice* printer, int32_t technique, const ImageDescriptor* image,
                   const PrintRect* rect, int32_t border, int32_t reserved);

// Scales the source to the result's allocated size (area averaging when shrinking).
int32_t resize(const ImageDescriptor* source, ImageDescriptor* result);
// Gray copy into an allocated 8-bit result with a gray palette.
int32_t colortogray(const ImageDescriptor* source, ImageDescriptor* result);
// Error-diffused copy onto the fixed rainbow palette, into an allocated 8-bit result.
int32_t colorscatter(const ImageDescriptor* source, ImageDescriptor* result, int32_t mode);
// Sets the fixed rainbow palette on an 8-bit image.
int32_t rainbowpalette(ImageDescriptor* image);

// Effects: source and result of the same size and depth (result allocated).
int32_t gammabrighten(double amount, const ImageDescriptor* source, ImageDescriptor* result);
int32_t blurthresh(int32_t amount, const ImageDescriptor* source, ImageDescriptor* result);
int32_t changebright(int32_t amount, const ImageDescriptor* source, ImageDescriptor* result);
int32_t kodalith(int32_t amount, const ImageDescriptor* source, ImageDescriptor* result);
int32_t pixellize(int32_t amount, const ImageDescriptor* source, ImageDescriptor* result);
int32_t expandcontrast(int32_t low, int32_t high, const ImageDescriptor* source,
                       ImageDescriptor* result);
int32_t sharpen(const ImageDescriptor* source, ImageDescriptor* result);
int32_t sharpengentle(const ImageDescriptor* source, ImageDescriptor* result);
int32_t removenoise(const ImageDescriptor* source, ImageDescriptor* result);
int32_t negative(const ImageDescriptor* source, ImageDescriptor* result);
int32_t mirrorimage(const ImageDescriptor* source, ImageDescriptor* result);
int32_t flipimage(const ImageDescriptor* source, ImageDescriptor* result);

} // namespace imglib

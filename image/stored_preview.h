#pragma once
// The JPEG preview an archive member is stored with, made from a picture file in memory with
// no shared state (no engine slot, no info record of the program's): the add pipeline's
// workers make it on threads of their own.

#include "image/picture_load.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vimo {

struct StoredPreviewJpeg {
    enum class Outcome {
        Made,       // jpeg holds the preview
        NotLoaded,  // the file's type refused it (code), or its whole image found no memory
        NotFitted,  // its size gives no preview size
        NoMemory,   // the preview image could not be allocated
        NotResized, // the picture could not be scaled to the preview
        NotWritten, // the JPEG writer failed
    };
    Outcome outcome = Outcome::NotLoaded;
    // The code of the routine that failed (kOk when Made).
    int32_t code = 0;
    // When the whole image could not be allocated: the box opening the file shows for it,
    // before the caller's own message.
    QString allocationMessage;
    // The file's width, height and bits per pixel as a whole load gives them.
    InfoSize picture;
    // The preview: a JPEG of quality 80 at the size FitPreviewSize gives for the picture.
    QByteArray jpeg;
};

// Makes the stored preview of the file at path, its type taken from name: a JPEG whose reduced
// decode still covers the preview is decoded at that size, a WebP, HEIF, HEIC or AVIF picture
// at the preview's size (the primary image proved), any other file whole; then the picture is
// scaled into the preview size at its own bits per pixel and written as a JPEG. What the whole
// load refuses is refused, so a damaged file is never made a preview. Safe on any thread.
StoredPreviewJpeg MakeStoredPreviewJpeg(const QString& path, const QString& name,
                                        const ImageRoutines& routines = ImageRoutines::Library());

} // namespace vimo

/*
 * Draws an image descriptor through viewimage onto a new QImage and reports the outcome as a
 * library code.
 */
#include "image/preview_picture.h"

namespace vimo {

QImage PreviewPicture(const imglib::ImageDescriptor& image, int32_t& code) {
    if (image.width <= 0 || image.height <= 0) {
        code = imglib::kBadImage;
        return {};
    }
    QImage picture(image.width, image.height, QImage::Format_RGB32);
    if (picture.isNull()) {
        code = imglib::kNoMemory;
        return {};
    }
    // QImage leaves new pixels uninitialised, so the white has to be laid first.
    picture.fill(Qt::white);
    code = imglib::viewimage(&picture, 0, 0, &image);
    return code == imglib::kOk ? picture : QImage();
}

} // namespace vimo

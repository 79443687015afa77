/*
 * Carries the preview logic's drawing calls to widgets of the main window, and the window's
 * "Preview" and "Clear" back to the logic. Window and frame are held by guarded pointers, so once
 * they are destroyed the drawing calls change nothing.
 */
#include "app/forms/preview_box.h"

#include "app/forms/form_main.h"
#include "app/forms/picture_box.h"
#include "core/app_state.h"
#include "core/twips.h"
#include "image/preview_picture.h"

#include <QAction>
#include <QPixmap>
#include <QPushButton>

namespace vimo {

PreviewBox::PreviewBox(FormMain& form)
    : form_(&form), frame_(form.findChild<QWidget*>(QStringLiteral("Panel3D2"))) {}

void PreviewBox::Connect(Preview& preview) {
    if (!form_)
        return;
    if (QAction* item = form_->formMenu()->action(QStringLiteral("menuPreview")))
        connect(item, &QAction::triggered, this, [&preview] { preview.PreviewCommand(); });
    connect(form_->buttonClear(), &QPushButton::clicked, this,
            [&preview] { preview.ClearCommand(); });
}

int32_t PreviewBox::showPreview(const imglib::ImageDescriptor& image) {
    int32_t code = imglib::kOk;
    // A failed picture leaves the old one on display; the code set here goes back to the caller
    // either way.
    const QImage picture = PreviewPicture(image, code);
    if (code == imglib::kOk && form_)
        form_->pictureboxPreview()->setPicture(QPixmap::fromImage(picture));
    return code;
}

void PreviewBox::clearPreview() {
    if (form_)
        form_->pictureboxPreview()->clearPicture();
}

void PreviewBox::setFrameSize(int32_t widthTwips, int32_t heightTwips) {
    if (frame_)
        frame_->resize(TwipsToPixelsX(widthTwips), TwipsToPixelsY(heightTwips));
}

} // namespace vimo

/*
 * Passes pictures, clears and frame sizes from the preview logic to the main window's widgets, and
 * button and menu triggers back to that logic. Both widget pointers turn null when their widgets
 * are destroyed, so a late call falls through.
 */
#include "app/forms/preview_box.h"

#include "app/forms/form_main.h"
#include "app/forms/picture_box.h"
#include "core/app_state.h"
#include "core/twips.h"

#include <QAction>
#include <QPixmap>
#include <QPushButton>

namespace vimo {

PreviewBox::PreviewBox(FormMain& form)
    : form_(&form), frame_(form.findChild<QWidget*>(QStringLiteral("Panel3D2"))) {}

void PreviewBox::Connect(Preview& preview) {
    if (!form_)
        return;
    // The lambdas hold the preview by reference; Qt drops these connections when this object is
    // destroyed.
    if (QAction* item = form_->formMenu()->action(QStringLiteral("menuPreview")))
        connect(item, &QAction::triggered, this, [&preview] { preview.PreviewCommand(); });
    connect(form_->buttonClear(), &QPushButton::clicked, this,
            [&preview] { preview.ClearCommand(); });
}

void PreviewBox::showPreview(const QImage& picture) {
    if (form_)
        form_->pictureboxPreview()->setPicture(QPixmap::fromImage(picture));
}

void PreviewBox::clearPreview() {
    if (form_)
        form_->pictureboxPreview()->clearPicture();
}

// Twips become pixels separately for each axis.
void PreviewBox::setFrameSize(int32_t widthTwips, int32_t heightTwips) {
    if (frame_)
        frame_->resize(TwipsToPixelsX(widthTwips), TwipsToPixelsY(heightTwips));
}

} // namespace vimo

/*
 * Checks the typed size and leaves it in the box texts, from which the caller reads it after the
 * dialog hides. Ok tests the width first, then works out or reads the height, and hides the model
 * only when both are above zero; lastResult tells the caller which way it closed.
 */
#include "image/form_resize_model.h"

#include "core/command_helpers.h"
#include "core/twips.h"
#include "image/image_engine.h"
#include "image/text_number.h"

namespace vimo {

void FormResizeModel::setTextRwidth(const QString& text) {
    textRwidth_ = text.left(kMaxLength);
}

void FormResizeModel::setTextRHeight(const QString& text) {
    textRHeight_ = text.left(kMaxLength);
}

int32_t FormResizeModel::Width() const {
    return LeadingWholeNumber(textRwidth_);
}

int32_t FormResizeModel::Height() const {
    return LeadingWholeNumber(textRHeight_);
}

int32_t FormResizeModel::ProportionalHeight(int32_t width, int32_t imageWidth,
                                            int32_t imageHeight) {
    // Guards the division. For a 640 x 480 image a width of 100 gives 48000 / 640 = 75.
    if (imageWidth <= 0)
        return 0;
    const int64_t product = static_cast<int64_t>(width) * imageHeight;
    return RoundEven(static_cast<double>(product) / imageWidth);
}

void FormResizeModel::Ok() {
    const int32_t width = Width();
    if (width <= 0) {
        helpers_.ShowError(QStringLiteral("Invalid width entered!"));
        return;
    }
    int32_t height = 0;
    if (proportional_) {
        height = ProportionalHeight(width, current_.Width, current_.Height);
        // Shown whole ("####0"), even past the box's typing limit, so it reads back the same.
        textRHeight_ = QString::number(height);
    } else {
        height = Height();
    }
    // Also catches a proportional height that rounds away: width 400 on a 1000 x 1 image gives
    // 0.4, so 0.
    if (height > 0) {
        state_.lastResult = 0;
        Hide();
        return;
    }
    helpers_.ShowError(QStringLiteral("Invalid height entered!"));
}

void FormResizeModel::Cancel() {
    state_.lastResult = 1;
    Hide();
}

} // namespace vimo

/*
 * Ends the description dialog with one of three results; OK first puts the text through Refusal
 * and leaves the dialog open when it is refused.
 */
#include "archive/form_desc_model.h"

namespace vimo {

std::optional<QString> FormDescModel::Refusal(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("You need to enter a description or hit the Cancel button.");
    if (text.contains(QLatin1Char('\'')))
        return QStringLiteral("You can't have any quotation marks in your description.");
    return std::nullopt;
}

void FormDescModel::Ok() {
    if (const std::optional<QString> refusal = Refusal(textDesc_)) {
        helpers_.ShowError(*refusal);
        return;
    }
    Finish(kOk);
}

void FormDescModel::Cancel() {
    Finish(kCancel);
}

void FormDescModel::Stop() {
    Finish(kStop);
}

void FormDescModel::Finish(int16_t result) {
    // Stored before hiding and before events run, so the waiting command finds it in place.
    state_.lastResult = result;
    Hide();
    helpers_.PendingEvents();
}

} // namespace vimo

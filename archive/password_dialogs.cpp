/*
 * Holds what is typed into the two password dialogs and reports how each one ended. Setters wipe
 * the old text, then keep a capped private copy; the buttons write the shared lastResult before
 * hiding, so the result is already set when the dialog disappears.
 */
#include "archive/password_dialogs.h"

#include "archive/password_hash.h"

#include <algorithm>

namespace vimo {

namespace {

// A private copy of at most `limit` characters: a shared buffer could not be wiped later.
QString FieldText(const QString& text, int limit) {
    // Building from pointer and length forces a deep copy, which WipeText needs to overwrite the
    // characters; with limit 8, an 11-character text keeps its first 8.
    return QString(text.constData(), std::min<qsizetype>(text.size(), limit));
}

} // namespace

void FormGetModel::setTextPassword(const QString& text) {
    // Assigning without this would release the old buffer with its characters still in memory.
    WipeText(textPassword_);
    textPassword_ = FieldText(text, kMaxLength);
}

void FormGetModel::Clear() {
    WipeText(textPassword_);
}

void FormGetModel::Ok() {
    state_.lastResult = 0;
    Hide();
}

void FormGetModel::Cancel() {
    state_.lastResult = 1;
    Hide();
}

void FormPasswordModel::setTextPassword(const QString& text) {
    WipeText(textPassword_);
    textPassword_ = FieldText(text, kMaxLength);
}

void FormPasswordModel::setTextVerify(const QString& text) {
    WipeText(textVerify_);
    textVerify_ = FieldText(text, kMaxLength);
}

std::optional<QString> FormPasswordModel::Refusal(const QString& password, const QString& verify) {
    // Compared first, so an empty password with a filled verification counts as a mismatch; the
    // second message needs both empty.
    if (verify != password)
        return QStringLiteral("Your verification doesn't match your password!");
    if (password.isEmpty())
        return QStringLiteral("You need to enter a password.");
    return std::nullopt;
}

void FormPasswordModel::Ok() {
    // A refusal leaves lastResult and both fields unchanged.
    if (const std::optional<QString> refusal = Refusal(textPassword_, textVerify_)) {
        helpers_.ShowError(*refusal);
        return;
    }
    state_.lastResult = 0;
    Hide();
}

void FormPasswordModel::Cancel() {
    state_.lastResult = 1;
    Hide();
}

} // namespace vimo

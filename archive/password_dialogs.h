#pragma once
// The two password dialogs of the catalogue, as models: formGet asks for an archive's
// password, formPassword for a new archive's password and its verification. The Qt dialogs
// (app/forms) show these fields and press these buttons; tests and the command-line program
// do the same without widgets. Both dialogs are hidden, never destroyed, after use.

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "core/dialog_model.h"

#include <QString>
#include <optional>

namespace vimo {

inline const QString kPasswordCaption = QStringLiteral("Enter Password for Archive");

// formGet: one masked field. OK sets lastResult 0, Cancel (and the close box) 1; both hide.
class FormGetModel : public DialogModel {
public:
    static constexpr int kMaxLength = 8; // characters the field takes

    explicit FormGetModel(AppState& state) : state_(state) {}

    QString formName() const override { return QStringLiteral("formGet"); }
    QString caption() const { return kPasswordCaption; }

    const QString& textPassword() const { return textPassword_; }
    // Takes at most kMaxLength characters, as the field does.
    void setTextPassword(const QString& text);
    // Empties the field, wiping the typed characters; done before every use.
    void Clear();

    void Ok();
    void Cancel();
    void CloseBox() override { Cancel(); }

private:
    AppState& state_;
    QString textPassword_;
};

// formPassword: password and verification, both masked. Its fields keep their texts from one
// use to the next.
class FormPasswordModel : public DialogModel {
public:
    static constexpr int kMaxLength = 8;

    FormPasswordModel(AppState& state, CommandHelpers& helpers)
        : state_(state), helpers_(helpers) {}

    QString formName() const override { return QStringLiteral("formPassword"); }
    QString caption() const { return kPasswordCaption; }

    const QString& textPassword() const { return textPassword_; }
    const QString& textVerify() const { return textVerify_; }
    void setTextPassword(const QString& text);
    void setTextVerify(const QString& text);

    // The refusal OK gives for these texts, or nullopt when OK accepts them.
    static std::optional<QString> Refusal(const QString& password, const QString& verify);

    // Refused texts: the error box, and the dialog stays open. Accepted: lastResult 0, hidden.
    void Ok();
    // lastResult 1, hidden; the close box does the same.
    void Cancel();
    void CloseBox() override { Cancel(); }

private:
    AppState& state_;
    CommandHelpers& helpers_;
    QString textPassword_;
    QString textVerify_;
};

} // namespace vimo

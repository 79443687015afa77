#pragma once
// formDesc: the one-line description dialog, as a model. The describe command and the search
// of the member list show it with captions of their own; the Qt dialog only shows these
// fields and forwards its buttons. It is hidden, never destroyed, after each use.

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "core/dialog_model.h"

#include <QString>
#include <optional>

namespace vimo {

class FormDescModel : public DialogModel {
public:
    // Outcomes in lastResult.
    static constexpr int16_t kOk = 0;
    static constexpr int16_t kCancel = 1;
    static constexpr int16_t kStop = 2;

    FormDescModel(AppState& state, CommandHelpers& helpers) : state_(state), helpers_(helpers) {}

    QString formName() const override { return QStringLiteral("formDesc"); }

    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption) { caption_ = caption; }
    const QString& textDesc() const { return textDesc_; }
    void setTextDesc(const QString& text) { textDesc_ = text; }
    bool stopVisible() const { return stopVisible_; }
    void setStopVisible(bool visible) { stopVisible_ = visible; }

    // The refusal OK gives for a text, or nullopt when OK accepts it.
    static std::optional<QString> Refusal(const QString& text);

    // Refused: the error box, and the dialog stays open. Accepted: lastResult 0, hidden.
    void Ok();
    // lastResult 1, hidden.
    void Cancel();
    // lastResult 2, hidden.
    void Stop();
    // The close box skips this use as Cancel does, so a command never reads a stale result.
    void CloseBox() override { Cancel(); }

private:
    void Finish(int16_t result);

    AppState& state_;
    CommandHelpers& helpers_;
    QString caption_;
    QString textDesc_;
    bool stopVisible_ = true;
};

} // namespace vimo

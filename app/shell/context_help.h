#pragma once
// Context help: F1 shows a short text chosen by helpContext, which the control that last got
// the focus or the effect command that last started has set. formHelp, the window that shows
// it, is a model here: loaded hidden when the logic is assembled and kept for the run.

#include "core/app_state.h"
#include "core/dialog_model.h"

#include <QString>
#include <cstdint>

namespace vimo {

class Ui;

// The main window's controls whose focus sets helpContext (the disk panes set their own).
enum class HelpControl : int16_t {
    ArchiveList = 2,  // listArchives
    MemberList = 3,   // listFiles
    PreviewBox = 6,   // pictureboxPreview
    ClearButton = 7,  // buttonClear
    SearchButton = 8, // buttonSearch
};

// The help text for a help-context number; a number without one of its own (12, -1, any
// other) gets the general text.
QString HelpText(int context);

// formHelp: caption "Help for Vimo 2.0", the read-only text textHelp and "Done" (also Esc),
// which hides it. No control box: it closes only by "Done" or Esc.
class FormHelpModel : public DialogModel {
public:
    QString formName() const override { return QStringLiteral("formHelp"); }
    QString caption() const { return QStringLiteral("Help for ") + kProgramName; }
    const QString& textHelp() const { return textHelp_; }
    void setTextHelp(const QString& text) { textHelp_ = text; }

    void Done() { Hide(); }
    void Escape() { Done(); }
    void CloseBox() override { Done(); }

private:
    QString textHelp_;
};

class ContextHelp {
public:
    // state and ui outlive the help.
    ContextHelp(AppState& state, Ui& ui) : state_(state), ui_(ui) {}

    FormHelpModel& formHelp() { return formHelp_; }

    // A control of the main window got the focus.
    void Focused(HelpControl control) { state_.helpContext = static_cast<int16_t>(control); }

    // F1: the text for helpContext in formHelp, shown modally; returns when it is hidden.
    void ShowContextHelp();

private:
    AppState& state_;
    Ui& ui_;
    FormHelpModel formHelp_;
};

} // namespace vimo

#pragma once
// formCopy as a model: the dialog of "Copy" and "Rename". Its caption says what it does
// ("Copy " or "Rename " followed by selectedFile) and OK decides by the caption's first four
// characters. The name typed in textTo is taken relative to the current disk folder (it may
// name a subfolder). The dialog is hidden, never destroyed, after use.

#include "core/dialog_model.h"

#include <QString>

#include <cstdint>

namespace vimo {

struct AppState;
class CommandHelpers;
class DiskPanes;

inline const QString kCopyNoName = QStringLiteral("You need to tell Vimo which file to copy to!");
inline const QString kRenameNoName =
    QStringLiteral("You need to tell Vimo which file to rename to!");

// "Couldn't copy 'SOURCE' to 'TYPED'": the full source path.
QString CopyFailureText(const QString& source, const QString& typed);
// "Couldn't rename 'NAME' to 'TYPED'": only the source's file name.
QString RenameFailureText(const QString& source, const QString& typed);

class FormCopyModel : public DialogModel {
public:
    // Outcomes in lastResult.
    static constexpr int16_t kOk = 0;
    static constexpr int16_t kCancel = 1;

    // Every part outlives the model.
    FormCopyModel(AppState& state, CommandHelpers& helpers, DiskPanes& panes)
        : state_(state), helpers_(helpers), panes_(panes) {}

    QString formName() const override { return QStringLiteral("formCopy"); }

    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption) { caption_ = caption; }
    const QString& textTo() const { return textTo_; }
    void setTextTo(const QString& text) { textTo_ = text; }

    // Copy mode: an empty name is refused; an existing target is asked about (No keeps
    // the dialog open) and replaced only once the copy is whole. Rename mode: an empty name
    // is refused; a name that exists is never replaced. A failure shows its message and
    // the dialog stays open; success hides it, lets pending events run and refreshes the
    // file pane.
    void Ok();
    // Hides the dialog and lets pending events run.
    void Cancel();
    void CloseBox() override { Cancel(); }

private:
    void CopyOk();
    void RenameOk();
    void Done();

    AppState& state_;
    CommandHelpers& helpers_;
    DiskPanes& panes_;
    QString caption_;
    QString textTo_;
};

} // namespace vimo

#pragma once
// The uninstaller's message boxes on Qt. Texts from the log are bytes in an installer's code
// page; they are decoded here, for display only.

#include "uninstall/core/prompter.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

namespace sweeper {

// UTF-8 when the bytes are valid UTF-8, else Windows-1252 (Latin-1 for its five unused bytes).
QString DecodeLogText(const std::string& bytes);

// Shows QMessageBox boxes with the icon and buttons asked for. Without an owner a box stands
// on its own; once the window is shown it becomes the owner of every later box.
//
// For tests without a person: when SWEEPER_BOX_ANSWER is "yes" or "no", no box is shown and
// each is answered with it (an OK box with OK); when SWEEPER_BOX_LOG also names a file, each
// box is appended to it as one line: caption, TAB, text (a line feed in the text as "\n").
class QtPrompter : public Prompter {
public:
    void SetOwner(QWidget* owner) { owner_ = owner; }

    int Box(const std::string& text, const std::string& caption, BoxIcon icon,
            BoxButtons buttons) override;

private:
    QPointer<QWidget> owner_;
};

} // namespace sweeper

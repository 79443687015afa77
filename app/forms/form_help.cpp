/*
 * Displays the text of a FormHelpModel in a read-only box, using one window for all showings. The
 * constructor leaves the text empty and showEvent() fills it, so the model's text must be set
 * before the window is shown. InstallFormHelp() also links the main window to ContextHelp: focus
 * changes report the control concerned, and a help request calls ShowContextHelp().
 */
#include "app/forms/form_help.h"
#include "app/forms/model_dialog.h"

#include "app/forms/form_main.h"
#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "app/shell/context_help.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <utility>

namespace vimo {

FormHelp::FormHelp(FormHelpModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowTitle(model.caption());
    // A title bar only: no control box, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(TwipsSize(5145, 2775));

    textHelp_ = new QPlainTextEdit(this);
    textHelp_->setObjectName(QStringLiteral("textHelp"));
    textHelp_->setAccessibleName(QStringLiteral("Help text"));
    textHelp_->setGeometry(TwipsRect(30, 30, 5085, 2055));
    textHelp_->setReadOnly(true);
    textHelp_->setWordWrapMode(QTextOption::WordWrap);

    buttonDone_ = new QPushButton(QStringLiteral("Done"), this);
    buttonDone_->setObjectName(QStringLiteral("buttonDone"));
    buttonDone_->setAccessibleName(QStringLiteral("Done"));
    buttonDone_->setGeometry(TwipsRect(2250, 2190, 885, 465));
    connect(buttonDone_, &QPushButton::clicked, this, &FormHelp::pressDone);
}

void FormHelp::showEvent(QShowEvent* event) {
    // Caption and text are read at each showing, since both may have changed after the window was
    // built.
    setWindowTitle(model_.caption());
    textHelp_->setPlainText(model_.textHelp());
    buttonDone_->setFocus();
    QDialog::showEvent(event);
}

// Tells the model first and then closes unconditionally; reject() does the same for Esc, with
// Rejected as its result.
void FormHelp::pressDone() {
    model_.Done();
    QDialog::done(QDialog::Accepted);
}

void FormHelp::reject() {
    model_.Escape();
    QDialog::done(QDialog::Rejected);
}

void FormHelp::closeEvent(QCloseEvent* event) {
    CloseBoxThroughModel(*this, model_, event);
}

// The main window owns the result as its Qt parent. The handlers keep a reference to the
// ContextHelp, which must therefore live as long as the window, their connection context.
FormHelp* InstallFormHelp(FormMain& form, QtUi& ui, ContextHelp& help) {
    auto* window = new FormHelp(help.formHelp(), &form);
    ui.registerLoadedDialog(window->objectName(), window);
    form.registerSecondaryWindow(window);
    QObject::connect(&form, &FormMain::helpRequested, window, [&help] { help.ShowContextHelp(); });

    // Pairs a control's object name with its help context. Being static, the table outlives this
    // call and needs no capture in the handler below.
    static const std::pair<const char*, HelpControl> kFocusContexts[] = {
        {"listArchives", HelpControl::ArchiveList},
        {"listFiles", HelpControl::MemberList},
        {"pictureboxPreview", HelpControl::PreviewBox},
        {"buttonClear", HelpControl::ClearButton},
        {"buttonSearch", HelpControl::SearchButton}};
    // Focus on "listFiles" reports HelpControl::MemberList, for example. A name that isn't in the
    // table reports nothing, and renaming a control in the main window without changing the table
    // would have the same effect.
    QObject::connect(&form, &FormMain::controlFocused, window, [&help](const QString& name) {
        for (const auto& [control, context] : kFocusContexts)
            if (name == QLatin1String(control))
                help.Focused(context);
    });
    return window;
}

} // namespace vimo

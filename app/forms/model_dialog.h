#pragma once
// What the dialogs bound to a DialogModel share: the close box, where the model decides
// (Cancel for most dialogs) and the window closes only when the model has hidden itself; and
// the OK and Cancel buttons.

#include "core/dialog_model.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace vimo {

inline void CloseBoxThroughModel(QDialog& dialog, DialogModel& model, QCloseEvent* event) {
    model.CloseBox();
    if (model.shown()) {
        event->ignore();
        return;
    }
    event->accept();
    dialog.done(QDialog::Rejected);
}

// "OK" (the default button) and "Cancel", right-aligned in a row for the dialog's layout.
struct OkCancelRow {
    QPushButton* ok;
    QPushButton* cancel;
    QHBoxLayout* row;
};

inline OkCancelRow MakeOkCancelRow(QDialog* dialog) {
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("buttonOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    cancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return {ok, cancel, row};
}

} // namespace vimo

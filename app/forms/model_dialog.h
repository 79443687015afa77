#pragma once
// The close box of a dialog bound to a DialogModel: the model decides (Cancel for most
// dialogs); the window closes only when the model has hidden itself.

#include "app/shell/dialog_model.h"

#include <QCloseEvent>
#include <QDialog>

namespace vimo {

inline void CloseBoxThroughModel(QDialog& dialog, DialogModel& model, QCloseEvent* event)
{
    model.CloseBox();
    if (model.shown()) {
        event->ignore();
        return;
    }
    event->accept();
    dialog.done(QDialog::Rejected);
}

} // namespace vimo

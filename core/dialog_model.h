#pragma once
// The logic behind a modal dialog: its fields and the rules of its buttons. The Qt dialog only
// shows the fields and forwards its buttons; a test fills the same model and presses the same
// buttons. A button that accepts or cancels hides the model; Ui::showModal returns then.

#include <QString>

namespace vimo {

class DialogModel {
public:
    virtual ~DialogModel() = default;

    // The form's name, such as "formPassword"; the Qt side picks its dialog by it.
    virtual QString formName() const = 0;
    // The window's close box: Cancel unless a dialog says otherwise.
    virtual void CloseBox() = 0;

    bool shown() const { return shown_; }
    void Show() { shown_ = true; }
    void Hide() { shown_ = false; }

private:
    bool shown_ = false;
};

} // namespace vimo

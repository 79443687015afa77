#pragma once
// The Ui port for the running program: message and input boxes, the busy pointer, and the
// status line and progress panel of the main window.

#include "app/shell/ui.h"

#include <QPointer>

class QWidget;

namespace vimo {

class FormMain;

class QtUi : public Ui {
public:
    // The window whose status line and progress panel are used; without one (or after it
    // is gone) status and progress are ignored.
    explicit QtUi(FormMain* window = nullptr);
    ~QtUi() override;
    void setMainWindow(FormMain* window);

    int box(BoxStyle style, const QString& text, const QString& caption) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& caption,
                                    const QString& preset) override;
    // The pointer is one screen-wide setting, not a stack: "on" twice then "off" once gives
    // the normal pointer, and "off" while it is not on changes nothing.
    void busy(bool on) override;
    bool isBusy() const { return busy_; }
    void status(const QString& text) override;
    void progress(std::optional<double> percent) override;
    void beep() override;
    void pendingEvents() override;

private:
    QWidget* dialogParent() const;

    QPointer<FormMain> main_;
    bool busy_ = false;
};

} // namespace vimo

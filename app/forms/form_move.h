#pragma once
// formMove: the dialog of "Move", with its own drive and folder panes. It shows the model's
// panes, hands the drive and folder choices and its buttons to the model, and closes when
// the model hides. A double click opens a folder; Enter is OK's key everywhere.

#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;

namespace vimo {

class FormMoveModel;
class QtUi;

class FormMove : public QDialog {
    Q_OBJECT

public:
    explicit FormMove(FormMoveModel& model, QWidget* parent = nullptr);

    QComboBox* drivelist() const { return drivelist_; }
    QListWidget* dirlist() const { return dirlist_; }
    QPushButton* buttonOk() const { return buttonOk_; }
    QPushButton* buttonCancel() const { return buttonCancel_; }

    // Cancel and Esc.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillDrives();
    void fillFolders();
    void ok();

    FormMoveModel& model_;
    QComboBox* drivelist_;
    QListWidget* dirlist_;
    QPushButton* buttonOk_;
    QPushButton* buttonCancel_;
};

// Makes QtUi show FormMove for the formMove model.
void RegisterFormMove(QtUi& ui);

} // namespace vimo

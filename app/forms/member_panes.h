#pragma once
// Binds the member list of the main window to the member commands: the "Extract", "Delete"
// and "Describe" items of its pop-up, the Delete key of the list, and the state of the
// pop-up's five items, handed to the menu form each time it opens.

#include <QObject>
#include <QPointer>
#include <memory>

class QListWidget;
class QMenu;

namespace vimo {

class FormMain;
class MemberCommands;
class QtUi;

class MemberPanes : public QObject {
    Q_OBJECT

public:
    // The form and the commands must outlive this object.
    MemberPanes(FormMain& form, MemberCommands& commands);
    ~MemberPanes() override;

    // Hands the menu form the state of the member pop-up's five items, as the commands'
    // UpdateMemberMenu says.
    void UpdateMemberMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FormMain& form_;
    MemberCommands& commands_;
    QPointer<QListWidget> listFiles_;
};

// Registers formDesc with the Qt Ui and binds the member list to the commands. Keep the
// result for the program's life and destroy it before the commands.
std::unique_ptr<MemberPanes> InstallMemberPanes(FormMain& form, QtUi& ui, MemberCommands& commands);

} // namespace vimo

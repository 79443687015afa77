#pragma once
// Binds the main window's disk panes (drivelist, dirlist, listFile and buttonRefresh) to
// the DiskPanes model: fills the widgets from the model, keeps them in step when the
// model changes, and hands the widgets' events to the model.

#include <QObject>
#include <QPointer>

#include <memory>

namespace vimo {

class DiskPanes;
class FormMain;

class DiskPanesBinding : public QObject {
    Q_OBJECT

public:
    // The model must outlive the binding. While bound, the window's folderPanePath(),
    // currentDrive() and file pattern answer from the model.
    DiskPanesBinding(FormMain& form, DiskPanes& panes);
    ~DiskPanesBinding() override;

    // Re-fills the widgets of the panes named by PaneChange bits.
    void Sync(unsigned change);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillDrives();
    void fillFolders();
    void fillFiles();
    void takeFileSelection();
    void enableFileCommands();

    QPointer<FormMain> form_;
    DiskPanes& panes_;
    bool filling_ = false;
};

// Binds the panes of the window to the model and fills them. Keep the result for as long
// as both live (destroy it before either).
std::unique_ptr<DiskPanesBinding> BindDiskPanes(FormMain& form, DiskPanes& panes);

} // namespace vimo

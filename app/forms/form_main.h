#pragma once
// formMain: the archive manager's main window. It builds its controls and menus once and
// hands every event on: the exit commands, the Options items, F1 and the focus of the panes
// go out as signals (main.cpp connects them to the Shell); the other commands connect to the
// controls and menu items, which are reachable through the accessors below.

#include "app/forms/form_menu.h"
#include "app/shell/main_view.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace vimo {

class DiskPanes;
class GrowLayout;
class PictureBox;

class FormMain : public QMainWindow, public MainView {
    Q_OBJECT

public:
    explicit FormMain(QWidget* parent = nullptr);
    ~FormMain() override;

    // Controls, named as the design names them (objectName is the same).
    QComboBox* drivelist() const { return drivelist_; }
    QListWidget* dirlist() const { return dirlist_; }
    QListWidget* listFile() const { return listFile_; }
    QListWidget* listArchives() const { return listArchives_; }
    QListWidget* listFiles() const { return listFiles_; }
    PictureBox* pictureboxPreview() const { return pictureboxPreview_; }
    QLabel* labelArchive() const { return labelArchive_; }
    QPushButton* buttonQuit() const { return buttonQuit_; }
    QPushButton* buttonRefresh() const { return buttonRefresh_; }
    QPushButton* buttonClear() const { return buttonClear_; }
    QPushButton* buttonSearch() const { return buttonSearch_; }

    // A menu bar item by object name (menuFileOpen, menuFileCopy, menuFileCompact,
    // menuPrinterSetup, menuFileExit, menuOptionsAnimation, menuOptionsDeleteVerify,
    // menuOptionsAutoPreview, menuOptionsThumbnails, menuOptionsFitLarge, menuAbout); null if
    // none.
    QAction* menuItem(const QString& objectName) const;
    // The hidden pop-up menu form; owned by this window, never shown.
    FormMenu* formMenu() const { return formMenu_.get(); }

    // Status line and progress panel (used by QtUi).
    void setStatusText(const QString& text);
    QString statusText() const;
    // A percentage from 0 to 100 shows the panel filled to it; nullopt hides it.
    void setProgress(std::optional<double> percent);

    // A window that unloadSecondaryWindows() hides (dialogs, image window, help window).
    void registerSecondaryWindow(QWidget* window);
    // The file pane's pattern, as set by setFilePattern().
    QString filePattern() const { return filePattern_; }
    // Sets the folder pane's path. With disk panes attached the model shows it and follows
    // it (the folder change); without, the path is only remembered.
    void setFolderPanePath(const QString& path);
    // The disk panes' model (null detaches). While one is attached, folderPanePath(),
    // currentDrive() and the file pattern go to it; DiskPanesBinding attaches it.
    void attachDiskPanes(DiskPanes* panes) { diskPanes_ = panes; }
    // True once endProgram() ran.
    bool isEnding() const { return ending_; }

    // MainView
    void setCaption(const QString& caption) override;
    void setOptionChecked(OptionItem item, bool checked) override;
    void setFilePattern(const QString& pattern) override;
    void showMaximisedAtOrigin() override;
    QString folderPanePath() const override;
    QString currentDrive() const override;
    int screenWidthPx() const override;
    int screenHeightPx() const override;
    int screenDepth() const override;
    int borderWidthPx() const override;
    int frameHeightPx() const override;
    int captionHeightPx() const override;
    void unloadSecondaryWindows() override;
    void endProgram() override;

signals:
    // "Quit", Esc anywhere in the window, and "Exit" of the "File" menu.
    void quitRequested();
    // The window's close box or system menu. When connected, the window closes only once
    // endProgram() has been called; unconnected, it simply closes.
    void closeRequested();
    // An "Options" item was chosen. Its check mark does not change by itself: the receiver
    // decides and sets it with setOptionChecked().
    void optionToggled(vimo::OptionItem item);
    // setOptionChecked() set an item's check mark (the window's parts that follow an option
    // listen here).
    void optionShown(vimo::OptionItem item, bool checked);
    // F1 anywhere in the window.
    void helpRequested();
    // A control of this window got the keyboard focus (its object name).
    void controlFocused(const QString& objectName);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildGrowth();
    void buildMenus();
    void wireEvents();
    void popUp(QListWidget* list, FormMenu::Popup popup, const QPoint& viewportPos);
    QScreen* currentScreen() const;

    QWidget* client_ = nullptr;
    std::unique_ptr<GrowLayout> growth_;
    QFrame* panel_ = nullptr;
    QComboBox* drivelist_ = nullptr;
    QListWidget* dirlist_ = nullptr;
    QListWidget* listFile_ = nullptr;
    QFrame* panel3D2_ = nullptr;
    PictureBox* pictureboxPreview_ = nullptr;
    QPushButton* buttonQuit_ = nullptr;
    QListWidget* listArchives_ = nullptr;
    QPushButton* buttonRefresh_ = nullptr;
    QLabel* label1_ = nullptr;
    QPushButton* buttonClear_ = nullptr;
    QLabel* label3_ = nullptr;
    QListWidget* listFiles_ = nullptr;
    QLabel* labelArchive_ = nullptr;
    QPushButton* buttonSearch_ = nullptr;
    QLabel* panelMessage_ = nullptr;
    QProgressBar* panelPercent_ = nullptr;

    std::map<OptionItem, QAction*> optionActions_;
    std::unique_ptr<FormMenu> formMenu_;
    std::vector<QPointer<QWidget>> secondaryWindows_;
    QString filePattern_;
    QString folderPanePath_;
    DiskPanes* diskPanes_ = nullptr;
    QMetaObject::Connection focusWatch_;
    bool ending_ = false;
};

} // namespace vimo

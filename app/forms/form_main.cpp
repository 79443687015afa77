#include "app/forms/form_main.h"
#include "app/forms/grow_layout.h"
#include "app/forms/picture_box.h"
#include "app/forms/popup_accessibility.h"
#include "browser/disk_panes.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace vimo {

FormMain::FormMain(QWidget* parent)
    : QMainWindow(parent), formMenu_(std::make_unique<FormMenu>()),
      folderPanePath_(QDir::currentPath()) {
    setObjectName(QStringLiteral("formMain"));
    RegisterPopupOwnerWindow(this);
    setWindowTitle(QStringLiteral(" "));
    // Fixed border: minimise and close, but no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The controls come first, because wireEvents() uses the Quit button and the three lists,
    // which are null until then.
    buildControls();
    buildMenus();
    wireEvents();
    // The minimum covers the client area's design size and the menu bar, so it can be read only
    // after both are built.
    resize(minimumSizeHint());
}

// The child controls are deleted later, in the base class destructor, when this class's members
// are already gone. Qt's automatic disconnect comes too late for that, so the connection is cut by
// hand.
FormMain::~FormMain() {
    // Destroying the controls moves the focus; this window must not report it any more.
    disconnect(focusWatch_);
}

void FormMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("menuFile"));
    auto add = [](QMenu* menu, const char* caption, const char* name) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    add(file, "Open New Database", "menuFileOpen");
    add(file, "Copy Database", "menuFileCopy");
    add(file, "Compact Database", "menuFileCompact");
    file->addSeparator();
    add(file, "Printer Setup", "menuPrinterSetup");
    file->addSeparator();
    connect(add(file, "Exit", "menuFileExit"), &QAction::triggered, this, &FormMain::quitRequested);

    QMenu* options = menuBar()->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("menuOptions"));
    const struct {
        const char* caption;
        const char* name;
        OptionItem item;
    } items[] = {{"About Box Animation", "menuOptionsAnimation", OptionItem::AboutAnimation},
                 {"Delete Verification", "menuOptionsDeleteVerify", OptionItem::DeleteVerify},
                 {"Automatic Preview", "menuOptionsAutoPreview", OptionItem::AutoPreview},
                 {"Thumbnails", "menuOptionsThumbnails", OptionItem::Thumbnails},
                 {"Fit Large Pictures", "menuOptionsFitLarge", OptionItem::FitLargePictures}};
    for (const auto& entry : items) {
        QAction* action = add(options, entry.caption, entry.name);
        action->setCheckable(true);
        const OptionItem item = entry.item;
        // A click flips the mark before we hear of it; put it back and let the receiver
        // decide (it is refused while a command runs).
        connect(action, &QAction::triggered, this, [this, action, item](bool checked) {
            action->setChecked(!checked);
            emit optionToggled(item);
        });
        optionActions_[item] = action;
    }

    // "About" is a command on the menu bar itself.
    QAction* about = menuBar()->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("menuAbout"));
}

void FormMain::wireEvents() {
    connect(buttonQuit_, &QPushButton::clicked, this, &FormMain::quitRequested);

    // The window sees these keys before its controls: Esc is the cancel button's key.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, buttonQuit_, &QPushButton::click);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &FormMain::helpRequested);

    const struct {
        QListWidget* list;
        FormMenu::Popup popup;
    } popups[] = {{listFile_, FormMenu::Popup::FileCommands},
                  {listFiles_, FormMenu::Popup::MemberCommands},
                  {listArchives_, FormMenu::Popup::ArchiveCommands},
                  {dirlist_, FormMenu::Popup::FolderCommands}};
    for (const auto& entry : popups) {
        QListWidget* list = entry.list;
        const FormMenu::Popup popup = entry.popup;
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list, popup](const QPoint& pos) { popUp(list, popup, pos); });
    }
    // "Folder Commands" acts on the folder the file pane shows: the right button must not
    // make another entry of the folder pane current first.
    dirlist_->viewport()->installEventFilter(this);

    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now != this && isAncestorOf(now) && !now->objectName().isEmpty())
            emit controlFocused(now->objectName());
    });
}

// The member and archive menus open without a current entry too. The position is relative to the
// list's viewport, so it is mapped from there; mapping from the list would shift the menu by the
// frame's width.
void FormMain::popUp(QListWidget* list, FormMenu::Popup popup, const QPoint& viewportPos) {
    // The file pane's menu acts on its entries, so it needs a current one.
    if (popup == FormMenu::Popup::FileCommands && !list->currentItem())
        return;
    QMenu* menu = formMenu_->menu(popup);
    SetPopupOwner(menu, this);
    menu->popup(list->viewport()->mapToGlobal(viewportPos));
}

// The search goes down through the menus, so it finds their entries as well as "About", which
// belongs to the bar itself.
QAction* FormMain::menuItem(const QString& objectName) const {
    return menuBar()->findChild<QAction*>(objectName);
}

void FormMain::setStatusText(const QString& text) {
    panelMessage_->setText(text);
}

QString FormMain::statusText() const {
    return panelMessage_->text();
}

// NaN counts as no percentage, because clamp() would let it through and rounding it has no defined
// result.
void FormMain::setProgress(std::optional<double> percent) {
    if (!percent || std::isnan(*percent)) {
        panelPercent_->hide();
        panelPercent_->reset();
        return;
    }
    const double clamped = std::clamp(*percent, 0.0, 100.0);
    // The bar counts tenths of a percent: 33.34 becomes 333, and 120, clamped to 100, becomes
    // 1000.
    panelPercent_->setValue(static_cast<int>(std::lround(clamped * 10)));
    panelPercent_->show();
}

// Takes no ownership. A window deleted elsewhere leaves a null entry, which
// unloadSecondaryWindows() skips.
void FormMain::registerSecondaryWindow(QWidget* window) {
    secondaryWindows_.emplace_back(window);
}

void FormMain::setCaption(const QString& caption) {
    setWindowTitle(caption);
}

void FormMain::setOptionChecked(OptionItem item, bool checked) {
    optionActions_.at(item)->setChecked(checked);
    emit optionShown(item, checked);
}

// The pattern is kept here even when panes are attached, since filePattern() reads this copy.
// Attaching panes later does not pass it on by itself.
void FormMain::setFilePattern(const QString& pattern) {
    filePattern_ = pattern;
    if (diskPanes_)
        diskPanes_->SetFilePattern(pattern);
}

// While panes are attached the window's own copy stays as it was, so after they are detached
// folderPanePath() returns the path from before.
void FormMain::setFolderPanePath(const QString& path) {
    if (diskPanes_)
        diskPanes_->SetFolderPanePath(path);
    else
        folderPanePath_ = path;
}

QString FormMain::folderPanePath() const {
    return diskPanes_ ? diskPanes_->folderPath() : folderPanePath_;
}

void FormMain::showMaximisedAtOrigin() {
    // The window has no maximise button, which some window managers take as "never maximise",
    // and without a window manager nothing maximises: it is made the screen's size first.
    if (QScreen* s = currentScreen()) {
        const QRect available = s->availableGeometry();
        move(available.topLeft());
        // Each dimension takes the larger value: an available area of 800 by 600 with a minimum of
        // 640 by 700 gives 800 by 700.
        resize(available.size().expandedTo(minimumSizeHint()));
    } else {
        move(0, 0);
    }
    showMaximized();
}

// Tries the attached panes, then the text of the drive list, then the root of the volume that
// holds the stored path, such as C:/ for C:/Work.
QString FormMain::currentDrive() const {
    if (diskPanes_)
        return diskPanes_->currentDrive();
    if (!drivelist_->currentText().isEmpty())
        return drivelist_->currentText();
    return QStorageInfo(folderPanePath_).rootPath();
}

// Still null when there is no screen at all, so callers must test the result; the size and depth
// getters then return 0.
QScreen* FormMain::currentScreen() const {
    QScreen* s = screen();
    return s ? s : QGuiApplication::primaryScreen();
}

int FormMain::screenWidthPx() const {
    QScreen* s = currentScreen();
    return s ? s->geometry().width() : 0;
}

int FormMain::screenHeightPx() const {
    QScreen* s = currentScreen();
    return s ? s->geometry().height() : 0;
}

int FormMain::screenDepth() const {
    QScreen* s = currentScreen();
    return s ? s->depth() : 0;
}

// Window decoration sizes come from the style where it knows them.
int FormMain::borderWidthPx() const {
    return 1;
}

// A style that gives no positive width counts as 4 pixels; captionHeightPx() does the same with
// 18.
int FormMain::frameHeightPx() const {
    const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    return frame > 0 ? frame : 4;
}

int FormMain::captionHeightPx() const {
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return caption > 0 ? caption : 18;
}

// The windows are hidden, not deleted, so they can be shown again. Hiding a modal dialog also ends
// its exec() loop.
void FormMain::unloadSecondaryWindows() {
    formMenu_->closeMenus();
    formMenu_->hide();
    for (const QPointer<QWidget>& window : secondaryWindows_)
        if (window)
            window->hide();
}

// ending_ is set first, so a close event that arrives from here on is accepted without asking
// again. exit() only tells the event loop to stop; the code after the call still runs.
void FormMain::endProgram() {
    ending_ = true;
    hide();
    QCoreApplication::exit(0);
}

// ending_ is read again after the signal, because a directly connected receiver may have called
// endProgram() meanwhile. If it did, the event is accepted; if it refused, or is connected through
// a queue and has not run yet, the event is ignored.
void FormMain::closeEvent(QCloseEvent* event) {
    const bool handled = isSignalConnected(QMetaMethod::fromSignal(&FormMain::closeRequested));
    if (handled && !ending_)
        emit closeRequested(); // the receiver saves and calls endProgram()
    // A receiver that did not end the program keeps the window open.
    event->setAccepted(ending_ || !handled);
}

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        panel_->resize(client_->size());
        growth_->apply(client_->size());
    }
    if (dirlist_ && watched == dirlist_->viewport()) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
             type == QEvent::MouseButtonDblClick) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            return true; // the pop-up request is an event of its own and still comes
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace vimo

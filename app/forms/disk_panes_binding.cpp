/*
 * Ties the drive, folder and file widgets of the main window to the DiskPanes model. User events
 * go to the model through signals and an event filter; the model reports changes as bit flags, and
 * Sync refills the panes they name. While the file list is refilled, filling_ and a signal blocker
 * keep the half-built list from being read back as the user's selection. The binding detaches
 * itself from model and form in its destructor, so the model must outlive it.
 */
#include "app/forms/disk_panes_binding.h"

#include "app/forms/form_main.h"
#include "browser/disk_panes.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>

namespace vimo {

namespace {

// Folder tree levels are shown by indenting the names.
constexpr int kIndentPerLevel = 2;

// Key_Return is the main key, Key_Enter the one on the keypad.
bool IsEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

DiskPanesBinding::DiskPanesBinding(FormMain& form, DiskPanes& panes) : form_(&form), panes_(panes) {
    form.attachDiskPanes(&panes);
    // An empty pattern on the form leaves the model's own in force.
    if (!form.filePattern().isEmpty())
        panes.SetFilePattern(form.filePattern());

    QComboBox* drives = form.drivelist();
    QListWidget* folders = form.dirlist();
    QListWidget* files = form.listFile();
    QPushButton* refresh = form.buttonRefresh();
    // The casts give the braced list one element type, which the range-for needs.
    for (QObject* watched : {static_cast<QObject*>(drives), static_cast<QObject*>(folders),
                             static_cast<QObject*>(files), static_cast<QObject*>(refresh)})
        watched->installEventFilter(this);

    // activated comes only from a choice by the user, so the setCurrentIndex in fillDrives does
    // not lead back here.
    connect(drives, &QComboBox::activated, this, [this, drives](int index) {
        if (index >= 0)
            panes_.PickDrive(drives->itemData(index).toString());
        fillDrives(); // a refused drive is replaced by the one the model went back to
    });

    connect(folders, &QListWidget::itemClicked, this, [this] { panes_.FolderPaneClicked(); });
    connect(folders, &QListWidget::itemDoubleClicked, this,
            [this, folders](QListWidgetItem* item) { panes_.OpenFolderEntry(folders->row(item)); });

    connect(files, &QListWidget::itemSelectionChanged, this, [this] { takeFileSelection(); });
    connect(files, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_)
            panes_.filePaneForSelection().SetCurrent(row);
    });
    connect(files, &QListWidget::itemClicked, this, [this] { panes_.FilePaneClicked(); });
    connect(files, &QListWidget::itemDoubleClicked, this,
            [this] { panes_.FilePaneDoubleClicked(); });

    connect(refresh, &QPushButton::clicked, this, [this] { panes_.RefreshClicked(); });
    // Enabled states are worked out each time the menu is about to open, so they need no upkeep as
    // the selection changes.
    connect(form.formMenu()->fileCommands(), &QMenu::aboutToShow, this,
            [this] { enableFileCommands(); });

    panes.SetChangeListener([this](unsigned change) { Sync(change); });
    // The listener reports only later changes, so the first fill of all three panes is asked for
    // here.
    Sync(DrivePaneChanged | FolderPaneChanged | FilePaneChanged);
}

DiskPanesBinding::~DiskPanesBinding() {
    // The listener captures this and must not be called once the object is gone.
    panes_.SetChangeListener(nullptr);
    if (form_)
        form_->attachDiskPanes(nullptr);
}

// The flags are tested one by one and can be combined: DrivePaneChanged | FilePaneChanged refills
// drives and files and leaves the folders alone.
void DiskPanesBinding::Sync(unsigned change) {
    if (!form_)
        return;
    if (change & DrivePaneChanged)
        fillDrives();
    if (change & FolderPaneChanged)
        fillFolders();
    if (change & FilePaneChanged)
        fillFiles();
}

void DiskPanesBinding::fillDrives() {
    if (!form_)
        return;
    QComboBox* combo = form_->drivelist();
    const QSignalBlocker block(combo);
    combo->clear();
    for (const Drive& drive : panes_.drivePane().drives()) {
        // A drive with root "D:/" and label "DATA" shows as "D:/  [DATA]". The bare root is stored
        // as item data, which is what the activated handler passes to PickDrive.
        const QString text = drive.label.isEmpty()
                                 ? drive.root
                                 : drive.root + QStringLiteral("  [") + drive.label + ']';
        combo->addItem(text, drive.root);
    }
    combo->setCurrentIndex(panes_.drivePane().IndexOf(panes_.currentDrive()));
}

void DiskPanesBinding::fillFolders() {
    if (!form_)
        return;
    QListWidget* list = form_->dirlist();
    const QSignalBlocker block(list);
    list->clear();
    const QIcon open = list->style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = list->style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (const FolderEntry& entry : panes_.folderPane().entries()) {
        // A folder at depth 3 gets 6 spaces before its name. The indent is for display only; the
        // real path is kept under Qt::UserRole.
        auto* item = new QListWidgetItem(entry.ancestor ? open : closed,
                                         QString(entry.depth * kIndentPerLevel, ' ') + entry.name);
        item->setData(Qt::UserRole, entry.path);
        list->addItem(item);
    }
    list->setCurrentRow(panes_.folderPane().pathIndex());
}

void DiskPanesBinding::fillFiles() {
    if (!form_)
        return;
    QListWidget* list = form_->listFile();
    const QSignalBlocker block(list);
    filling_ = true;
    list->clear();
    const FilePane& pane = panes_.filePane();
    for (const FileEntry& entry : pane.entries()) {
        // Passing the list as parent appends the item at once. That has to come before
        // setSelected, because the selection belongs to the list and an item outside one cannot be
        // selected.
        auto* item = new QListWidgetItem(entry.name, list);
        item->setSelected(entry.selected);
    }
    // NoUpdate leaves the selection restored above as it is. A negative current gives the list no
    // current row.
    if (pane.current() >= 0)
        list->setCurrentRow(pane.current(), QItemSelectionModel::NoUpdate);
    filling_ = false;
}

void DiskPanesBinding::takeFileSelection() {
    if (filling_ || !form_)
        return;
    QListWidget* list = form_->listFile();
    FilePane& pane = panes_.filePaneForSelection();
    // The signal names no rows, so the state of each is written. Stopping at the shorter count
    // keeps the index valid on both sides.
    for (int row = 0; row < list->count() && row < pane.count(); ++row)
        pane.SetSelected(row, list->item(row)->isSelected());
}

void DiskPanesBinding::enableFileCommands() {
    if (!form_)
        return;
    FormMenu* menu = form_->formMenu();
    // Starts from the menu's present states and changes only addToArchive, so the other items keep
    // theirs.
    MenuStates states = menu->states();
    states.addToArchive = panes_.FileMenu().addEnabled;
    menu->updateActions(states);
}

// Returns true only for the keys it has handled itself, which keeps them from the widget. Focus
// changes, mouse presses and other keys are noted at most and go on to the widget as usual.
bool DiskPanesBinding::eventFilter(QObject* watched, QEvent* event) {
    if (!form_)
        return false;
    const bool isDrives = watched == form_->drivelist();
    const bool isFolders = watched == form_->dirlist();
    const bool isFiles = watched == form_->listFile();
    switch (event->type()) {
    case QEvent::FocusIn:
        if (isDrives)
            panes_.Focused(DiskControl::DrivePane);
        else if (isFolders)
            panes_.Focused(DiskControl::FolderPane);
        else if (isFiles)
            panes_.Focused(DiskControl::FilePane);
        else if (watched == form_->buttonRefresh())
            panes_.Focused(DiskControl::RefreshButton);
        break;
    case QEvent::MouseButtonPress:
        // The list is about to open: show volumes mounted since.
        if (isDrives)
            panes_.ReloadDrives();
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter opens the current folder row, as a double click on it does.
        if (isFolders && IsEnter(key)) {
            panes_.OpenFolderEntry(form_->dirlist()->currentRow());
            return true;
        }
        if (isFiles && key->key() == Qt::Key_Delete) {
            panes_.FilePaneKeyPressed(FilePaneKey::Delete);
            return true;
        }
        if (isFiles && IsEnter(key)) {
            panes_.FilePaneKeyPressed(FilePaneKey::Enter);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

// Keep the result for as long as the panes are to stay connected, and destroy it before the
// DiskPanes.
std::unique_ptr<DiskPanesBinding> BindDiskPanes(FormMain& form, DiskPanes& panes) {
    return std::make_unique<DiskPanesBinding>(form, panes);
}

} // namespace vimo

/*
 * Keeps the archive list, the member list and the archive label of the main window in step with
 * the catalogue's models. Each ListMirror copies model changes into its widget and writes the
 * user's selection and current row back, with syncing_ stopping one direction from setting off the
 * other. ArchivePanes owns the two mirrors, listens to the label and passes double click, Delete
 * and two menu items to the catalogue. Destructors take the listeners off again, so the models
 * must still exist then.
 */
#include "app/forms/archive_panes.h"

#include "app/forms/form_get.h"
#include "app/forms/form_main.h"
#include "app/forms/form_password.h"
#include "app/forms/qt_ui.h"
#include "archive/catalogue.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

namespace vimo {

// Fills the widget first and only then listens to either side, so the first fill is not reported
// back to the model.
ListMirror::ListMirror(QListWidget* widget, EntryList& model) : widget_(widget), model_(model) {
    // A sorted model keeps its own order; the widget must not sort it again.
    widget->setSortingEnabled(false);
    rebuild();
    model_.setListener([this](const EntryList::Change& change) {
        if (syncing_ || !widget_)
            return;
        // The widget edits below emit selection and current row signals; while this is set,
        // readSelection and readCurrent ignore them.
        syncing_ = true;
        switch (change.kind) {
        case EntryList::Change::Reset:
            rebuild();
            break;
        case EntryList::Change::Inserted:
            widget_->insertItem(change.index, model_.text(change.index));
            break;
        case EntryList::Change::Removed:
            // takeItem gives up ownership of the item, so it has to be deleted here.
            delete widget_->takeItem(change.index);
            break;
        case EntryList::Change::TextChanged:
            if (QListWidgetItem* item = widget_->item(change.index))
                item->setText(model_.text(change.index));
            break;
        case EntryList::Change::SelectionChanged:
            // An index without an item means no single row is named, so the whole selection is
            // copied.
            if (QListWidgetItem* item = widget_->item(change.index))
                item->setSelected(model_.isSelected(change.index));
            else
                copySelection();
            break;
        case EntryList::Change::CurrentChanged:
            break;
        }
        // Inserting and removing items may move the widget's own current row.
        copyCurrent();
        syncing_ = false;
    });
    selectionWatch_ =
        QObject::connect(widget, &QListWidget::itemSelectionChanged, [this] { readSelection(); });
    currentWatch_ = QObject::connect(widget, &QListWidget::currentRowChanged,
                                     [this](int row) { readCurrent(row); });
}

ListMirror::~ListMirror() {
    // The lambdas capture this and have no context object, so nothing else would end the
    // connections if the widget lives longer.
    QObject::disconnect(selectionWatch_);
    QObject::disconnect(currentWatch_);
    model_.setListener({});
}

void ListMirror::rebuild() {
    // Put back at the end rather than cleared, since the listener calls this with the flag already
    // set and still has copyCurrent to do.
    const bool wasSyncing = syncing_;
    syncing_ = true;
    widget_->clear();
    widget_->addItems(model_.texts());
    copySelection();
    copyCurrent();
    syncing_ = wasSyncing;
}

void ListMirror::copySelection() {
    for (int i = 0; i < model_.count(); ++i)
        widget_->item(i)->setSelected(model_.isSelected(i));
}

void ListMirror::copyCurrent() {
    const int current = model_.current();
    if (widget_->currentRow() == current)
        return;
    // A negative index means no current entry. NoUpdate moves only the current row; by default
    // setCurrentRow would change the selection too.
    if (current < 0)
        widget_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    else
        widget_->setCurrentRow(current, QItemSelectionModel::NoUpdate);
}

void ListMirror::readSelection() {
    if (syncing_ || !widget_)
        return;
    syncing_ = true;
    // The signal does not say which rows changed, so all are written. The smaller count bounds the
    // loop.
    for (int i = 0; i < widget_->count() && i < model_.count(); ++i)
        model_.setSelected(i, widget_->item(i)->isSelected());
    syncing_ = false;
}

void ListMirror::readCurrent(int row) {
    if (syncing_)
        return;
    syncing_ = true;
    model_.setCurrent(row);
    syncing_ = false;
}

ArchivePanes::ArchivePanes(FormMain& form, Catalogue& catalogue)
    : catalogue_(catalogue), listArchives_(form.listArchives()),
      labelArchive_(form.labelArchive()) {
    archives_ = std::make_unique<ListMirror>(form.listArchives(), catalogue.archiveList());
    members_ = std::make_unique<ListMirror>(form.listFiles(), catalogue.memberList());

    // Archive and member names are never read as markup.
    labelArchive_->setTextFormat(Qt::PlainText);
    labelArchive_->setText(catalogue.archiveLabel().text());
    // Reads the catalogue's text afresh at each change; the destructor removes this listener
    // because it captures this.
    catalogue.archiveLabel().setListener([this] {
        if (labelArchive_)
            labelArchive_->setText(catalogue_.archiveLabel().text());
    });

    connect(listArchives_, &QListWidget::itemDoubleClicked, this,
            [this] { catalogue_.OpenArchive(); });
    listArchives_->installEventFilter(this);

    FormMenu* menu = form.formMenu();
    connect(menu->action(QStringLiteral("menuCreateArchive")), &QAction::triggered, this,
            [this] { catalogue_.CreateNewArchiveCommand(); });
    connect(menu->action(QStringLiteral("menuDeleteArchive")), &QAction::triggered, this,
            [this] { catalogue_.DeleteArchiveMenuCommand(); });
}

ArchivePanes::~ArchivePanes() {
    catalogue_.archiveLabel().setListener({});
    if (listArchives_)
        listArchives_->removeEventFilter(this);
}

bool ArchivePanes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listArchives_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Returning true afterwards keeps the key from the list widget; other keys go on to it.
        catalogue_.DeleteKeyInArchiveList();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

std::unique_ptr<ArchivePanes> InstallArchivePanes(FormMain& form, QtUi& ui, Catalogue& catalogue) {
    // Both dialogs are registered before the panes connect any command.
    RegisterFormGet(ui);
    RegisterFormPassword(ui);
    return std::make_unique<ArchivePanes>(form, catalogue);
}

} // namespace vimo

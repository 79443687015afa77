#pragma once
// Binds the catalogue's part of the main window to the catalogue: the archive list and the
// member list mirror their models (entries, selection, current entry) both ways, the label
// mirrors its text, and the events go to the catalogue's commands: double click and the
// Delete key in the archive list, and the "Archive Commands" menu items.

#include <QObject>
#include <QPointer>
#include <memory>

class QLabel;
class QListWidget;

namespace vimo {

class Catalogue;
class EntryList;
class FormMain;
class LabelModel;
class QtUi;

// A QListWidget that shows an EntryList. The model is the truth: its changes are copied to
// the widget, and the user's selection and current entry are written back into it.
class ListMirror {
public:
    ListMirror(QListWidget* widget, EntryList& model);
    ~ListMirror();
    ListMirror(const ListMirror&) = delete;
    ListMirror& operator=(const ListMirror&) = delete;

private:
    void rebuild();
    void copySelection();
    void copyCurrent();
    void readSelection();
    void readCurrent(int row);

    QPointer<QListWidget> widget_;
    EntryList& model_;
    bool syncing_ = false;
    QMetaObject::Connection selectionWatch_;
    QMetaObject::Connection currentWatch_;
};

class ArchivePanes : public QObject {
    Q_OBJECT

public:
    // The form and the catalogue must outlive this object.
    ArchivePanes(FormMain& form, Catalogue& catalogue);
    ~ArchivePanes() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Catalogue& catalogue_;
    QPointer<QListWidget> listArchives_;
    QPointer<QLabel> labelArchive_;
    std::unique_ptr<ListMirror> archives_;
    std::unique_ptr<ListMirror> members_;
};

// Registers formGet and formPassword with the Qt Ui and binds the main window's archive
// list, member list, label and "Archive Commands" items to the catalogue. Keep the result
// for the program's life and destroy it before the catalogue.
std::unique_ptr<ArchivePanes> InstallArchivePanes(FormMain& form, QtUi& ui, Catalogue& catalogue);

} // namespace vimo

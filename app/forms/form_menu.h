#pragma once
// formMenu: the hidden form that owns the pop-up menus of the archive manager. It is never
// shown; its menus open at the pointer over the file pane, the folder pane, the member list,
// the archive list and the image window. Commands connect to the items' triggered() signals; the
// bindings work out which items are enabled when a pop-up is about to show and hand that to
// updateActions(), the only code that enables or disables an item.

#include <QString>
#include <QWidget>

#include <array>

class QAction;
class QMenu;

namespace vimo {

// The items of the pop-ups that can be disabled; every other item is always enabled. The
// defaults are the state at construction.
struct MenuStates {
    // "Add to Archive" and "Add Folder to Archive" of "File Commands", and "Add Folder to
    // Archive" of "Folder Commands": all need an archive chosen.
    bool addToArchive = true;
    bool memberItems = true; // the five items of "File Commands2"
    bool undo = false;       // "Undo" of "Image Commands": nothing to undo at first
    // "Save" and the nine Save As entries of "Image Commands", in the pop-up's order.
    bool save = true;
    std::array<bool, 9> saveAs{true, true, true, true, true, true, true, true, true};
};

class FormMenu : public QWidget {
    Q_OBJECT

public:
    enum class Popup {
        FileCommands,    // "File Commands" over the file pane (menuMain)
        MemberCommands,  // "File Commands2" over the member list (menuArchiveFile)
        ArchiveCommands, // "Archive Commands" over the archive list (menuArchive)
        ImageCommands,   // "Image Commands" over the image window (menuImage)
        FolderCommands,  // "Folder Commands" over the folder pane (menuFolder)
    };

    explicit FormMenu(QWidget* parent = nullptr);

    QMenu* menu(Popup popup) const;
    QMenu* fileCommands() const { return menu(Popup::FileCommands); }
    QMenu* memberCommands() const { return menu(Popup::MemberCommands); }
    QMenu* archiveCommands() const { return menu(Popup::ArchiveCommands); }
    QMenu* imageCommands() const { return menu(Popup::ImageCommands); }
    QMenu* folderCommands() const { return menu(Popup::FolderCommands); }

    // An item (or a sub-menu's own item) by its object name, e.g. "menuAdd"; null if none.
    QAction* action(const QString& objectName) const;

    // Enables every item, then disables those the states turn off. Keeps the states, so a
    // binding can change its own part of states() and hand the rest back unchanged.
    void updateActions(const MenuStates& states);
    const MenuStates& states() const { return states_; }

    // Closes any open pop-up; used when the secondary windows are unloaded.
    void closeMenus();

private:
    QMenu* fileCommands_;
    QMenu* memberCommands_;
    QMenu* archiveCommands_;
    QMenu* imageCommands_;
    QMenu* folderCommands_;
    MenuStates states_;
};

} // namespace vimo

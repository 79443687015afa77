/*
 * Builds five pop-up menus as children of one form widget and switches their items on or off from
 * a set of state flags. The constructor makes each menu, fills it from caption and name pairs,
 * registers it and then applies the flags held in states_. From then on the object name is the key
 * to an item: action() searches the form's child tree for it, and updateActions() uses the same
 * search to set each item that depends on a flag. FormMain fetches a menu through menu(), opens it
 * at the clicked list, and calls closeMenus() before it hides its secondary windows.
 */
#include "app/forms/form_menu.h"
#include "app/forms/popup_accessibility.h"

#include <QAction>
#include <QMenu>

#include <initializer_list>

namespace vimo {

namespace {

// One entry of a menu: caption and object name; a caption of "-" is a separator.
struct Item {
    const char* caption;
    // Key for action() and updateActions(). It has to be unique across all the pop-ups, since the
    // search returns a single match: hence "menuDelete" for files but "menuDelete2" for members.
    const char* name;
};

// The owner is the Qt parent and deletes the menu with itself. The menu and its menuAction() share
// one name; action() searches by type QAction, so that name gives the action, not the QMenu.
QMenu* MakeMenu(QWidget* owner, const QString& title, const QString& name) {
    auto* menu = new QMenu(title, owner);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
}

void AddItems(QMenu* menu, std::initializer_list<Item> items) {
    for (const Item& item : items) {
        // The name beside a "-" is never read, so a separator cannot be looked up.
        if (QString::fromLatin1(item.caption) == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromLatin1(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
    }
}

// The submenu becomes a child of its parent menu, not of the form directly. Lookups still reach
// its items because findChild() and findChildren() descend through all levels by default.
QMenu* AddSubmenu(QMenu* parent, const QString& title, const QString& name) {
    QMenu* sub = parent->addMenu(title);
    sub->setObjectName(name);
    sub->menuAction()->setObjectName(name);
    return sub;
}

} // namespace

FormMenu::FormMenu(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("formMenu"));
    setWindowTitle(QStringLiteral("Menu Form"));

    fileCommands_ = MakeMenu(this, QStringLiteral("File Commands"), QStringLiteral("menuMain"));
    AddItems(fileCommands_, {{"Preview", "menuPreview"},
                             {"Add to Archive", "menuAdd"},
                             {"Copy", "menuCopy"},
                             {"Delete", "menuDelete"},
                             {"Move", "menuMove"},
                             {"Move to Archive", "menuMoveToArchive"},
                             {"Rename", "menuRename"},
                             {"Show Info", "menuFileShowInfo"},
                             {"Add Folder to Archive", "menuAddFolder"}});

    memberCommands_ =
        MakeMenu(this, QStringLiteral("File Commands2"), QStringLiteral("menuArchiveFile"));
    AddItems(memberCommands_, {{"Preview", "menuFilePreview"},
                               {"Delete", "menuDelete2"},
                               {"Describe", "menuDescribe"},
                               {"Extract", "menuExtract"},
                               {"Show Info", "menuShowInfo"}});

    archiveCommands_ =
        MakeMenu(this, QStringLiteral("Archive Commands"), QStringLiteral("menuArchive"));
    AddItems(archiveCommands_, {{"Create New Archive", "menuCreateArchive"},
                                {"Delete", "menuDeleteArchive"},
                                {"Export List", "menuExportList"}});

    imageCommands_ = MakeMenu(this, QStringLiteral("Image Commands"), QStringLiteral("menuImage"));
    AddItems(AddSubmenu(imageCommands_, QStringLiteral("File"), QStringLiteral("menuFile")),
             {{"Print", "menuFilePrint"},
              {"-", ""},
              {"Save", "menuFileSave"},
              {"-", ""},
              {"Save As BMP", "menuFileSaveAsBMP"},
              {"Save As GIF", "menuFileSaveAsGIF"},
              {"Save As Transparent GIF", "menuSaveAsTransGIF"},
              {"Save As JPG", "menuFileSaveAsJPG"},
              {"Save As PCX", "menuFileSaveAsPCX"},
              {"Save As TGA", "menuFileSaveAsTGA"},
              {"Save As TIF", "menuFileSaveAsTIF"},
              {"Save As PNG", "menuFileSaveAsPNG"},
              {"Save As WebP", "menuFileSaveAsWebP"},
              {"Save As...", "menuFileSaveAsDialog"}});
    AddItems(AddSubmenu(imageCommands_, QStringLiteral("Edit"), QStringLiteral("menuFileEdit")),
             {{"Undo", "menuEditUndo"}});
    AddItems(AddSubmenu(imageCommands_, QStringLiteral("Reduce Color"),
                        QStringLiteral("menuReduceColor")),
             {{"8-bit color", "menuColorReduce28"}, {"Grayscale", "menuReduce2gray"}});
    AddItems(AddSubmenu(imageCommands_, QStringLiteral("Effects"), QStringLiteral("menuEffects")),
             {{"Blur", "menuEffectsBlur"},
              {"Brightness", "menuEffectsBrightness"},
              {"Contrast", "menuEffectsContrast"},
              {"Flip", "menuEffectsFlip"},
              {"Gamma Correction", "menuEffectsGamma"},
              {"Kodalith", "menuEffectsKodalith"},
              {"Mirror", "menuEffectsMirror"},
              {"Negative", "menuEffectsNegative"},
              {"Pixellize", "menuEffectsPixellize"},
              {"Remove Noise", "menuEffectsNoNoise"},
              {"Resize", "menuEffectsReduce"},
              {"Sharpen", "menuEffectsSharpen"},
              {"Sharpen Slightly", "menuSharpenSlightly"}});
    AddItems(imageCommands_, {{"Cancel", "menuCancel"}});

    // The folder pane's own way to add a folder tree: the file pane's pop-up needs a current
    // entry, and a folder that holds only folders has none.
    folderCommands_ =
        MakeMenu(this, QStringLiteral("Folder Commands"), QStringLiteral("menuFolder"));
    AddItems(folderCommands_, {{"Add Folder to Archive", "menuAddFolderFromFolders"}});

    // A further pop-up needs an entry here, a case in menu() and an entry in closeMenus(), as each
    // keeps its own list.
    for (QMenu* popup :
         {fileCommands_, memberCommands_, archiveCommands_, imageCommands_, folderCommands_})
        RegisterAccessiblePopup(popup);

    // Has to come last: updateActions() looks items up by name and uses the result at once, so the
    // menus must be filled by now. The argument is the member itself, which makes the assignment
    // inside a harmless self-copy.
    updateActions(states_);
}

QMenu* FormMenu::menu(Popup popup) const {
    switch (popup) {
    case Popup::FileCommands:
        return fileCommands_;
    case Popup::MemberCommands:
        return memberCommands_;
    case Popup::ArchiveCommands:
        return archiveCommands_;
    case Popup::ImageCommands:
        return imageCommands_;
    case Popup::FolderCommands:
        return folderCommands_;
    }
    // Reached only with a value outside the enumerators handled above.
    return nullptr;
}

QAction* FormMenu::action(const QString& objectName) const {
    // Null when no action has that name.
    return findChild<QAction*>(objectName);
}

// Takes the full set of flags each time, not a change to the last one: everything is enabled
// first, then the items tied to a flag are set. Items not named below, such as "menuPreview" or
// "menuFileSaveAsDialog", therefore stay enabled whatever the flags say.
void FormMenu::updateActions(const MenuStates& states) {
    states_ = states;
    for (QAction* item : findChildren<QAction*>())
        item->setEnabled(true);
    const auto enable = [this](const char* name, bool enabled) {
        // No null check here: a name that is passed in must match an item made in the constructor,
        // so rename both together.
        action(QString::fromLatin1(name))->setEnabled(enabled);
    };
    enable("menuAdd", states.addToArchive);
    enable("menuAddFolder", states.addToArchive);
    enable("menuAddFolderFromFolders", states.addToArchive);
    for (const char* name :
         {"menuFilePreview", "menuDelete2", "menuDescribe", "menuExtract", "menuShowInfo"})
        enable(name, states.memberItems);
    enable("menuEditUndo", states.undo);
    enable("menuFileSave", states.save);
    // Paired by position with states.saveAs: flag 0 sets "menuFileSaveAsBMP", flag 2
    // "menuSaveAsTransGIF", flag 8 "menuFileSaveAsWebP". Reordering one side alone would enable
    // the wrong format.
    const std::array<const char*, 9> saveAs{
        "menuFileSaveAsBMP", "menuFileSaveAsGIF", "menuSaveAsTransGIF",
        "menuFileSaveAsJPG", "menuFileSaveAsPCX", "menuFileSaveAsTGA",
        "menuFileSaveAsTIF", "menuFileSaveAsPNG", "menuFileSaveAsWebP"};
    for (size_t i = 0; i < saveAs.size(); ++i)
        enable(saveAs.at(i), states.saveAs.at(i));
}

// Pop-ups are windows of their own, so hiding the form does not take an open one down; each is
// closed explicitly.
void FormMenu::closeMenus() {
    for (QMenu* m :
         {fileCommands_, memberCommands_, archiveCommands_, imageCommands_, folderCommands_})
        m->close();
}

} // namespace vimo

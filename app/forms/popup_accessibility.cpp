/*
 * Gives assistive tools a tree in which a pop-up menu is a child of the window it is shown over
 * and its entries are children of the pop-up. Two registries, one of pop-ups with their owners and
 * one of owner windows, decide which objects get these interfaces; for others the factory returns
 * null and Qt goes on with its own. Registration installs the factory, and SetPopupOwner then
 * records the window for a pop-up. Owner windows count only pop-ups that are visible at the moment
 * of asking, so their child count changes as menus open and close.
 */
#include "app/forms/popup_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPointer>

#include <map>
#include <set>

namespace vimo {
namespace {

// The pop-ups and the window each belongs to while it is up; the windows they open over.
// Widgets live on the GUI thread only.
std::map<QMenu*, QPointer<QWidget>>& Popups() {
    static std::map<QMenu*, QPointer<QWidget>> popups;
    return popups;
}

std::set<QWidget*>& OwnerWindows() {
    static std::set<QWidget*> windows;
    return windows;
}

QString WithoutAmpersands(QString text) {
    // "&&" is a real ampersand; a single one marks the access key.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    // The order of the three steps matters: real ampersands are set aside before the single ones
    // are removed. "Save && &Close" becomes "Save & Close".
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The pop-ups shown over `window`, in a stable order.
QList<QMenu*> ShownOver(const QWidget* window) {
    QList<QMenu*> shown;
    // The map is ordered by pointer, so the order holds while the registry is unchanged. child and
    // indexOfChild of the owner window both count on it.
    for (const auto& [menu, owner] : Popups())
        if (owner == window && menu->isVisible())
            shown << menu;
    return shown;
}

// One entry of a pop-up; its child is its sub-menu, if it has one.
class PopupItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PopupItemAccessible(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

    // Both pointers are guarded: once the menu or the action is deleted, this turns false and the
    // other methods return empty answers.
    bool isValid() const override { return menu_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(menu_);
    }
    QAccessibleInterface* child(int index) const override {
        // A sub-menu is the single child, at index 0; childCount and indexOfChild follow the same
        // rule.
        return index == 0 && action_ && action_->menu()
                   ? QAccessible::queryAccessibleInterface(action_->menu())
                   : nullptr;
    }
    int childCount() const override { return action_ && action_->menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && action_ && child->object() == action_->menu() ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override {
        if (!action_)
            return QString();
        if (t == QAccessible::Name)
            return WithoutAmpersands(action_->text());
        if (t == QAccessible::Accelerator)
            return action_->shortcut().toString(QKeySequence::NativeText);
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!menu_ || !action_)
            return QRect();
        // actionGeometry is relative to the menu, while accessible rectangles are in screen
        // coordinates.
        const QRect at = menu_->actionGeometry(action_);
        return QRect(menu_->mapToGlobal(at.topLeft()), at.size());
    }
    QAccessible::Role role() const override {
        return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!menu_ || !action_)
            return s;
        s.invisible = !action_->isVisible() || !menu_->isVisible();
        s.disabled = !action_->isEnabled();
        s.focusable = !action_->isSeparator();
        // The menu's highlighted entry is reported as the focused one, whether the mouse or the
        // keys chose it.
        s.focused = s.hotTracked = menu_->activeAction() == action_;
        s.hasPopup = action_->menu() != nullptr;
        s.checkable = action_->isCheckable();
        s.checked = action_->isChecked();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Qt finds doAction through this cast. The static_cast is needed because the action
        // interface is a second base class, whose address can differ from that of the object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        if (!action_ || action_->isSeparator() || !action_->isEnabled())
            return {};
        // An entry with a sub-menu can only be opened and a plain one only pressed; doAction makes
        // the same distinction.
        return action_->menu() ? QStringList{showMenuAction()} : QStringList{pressAction()};
    }
    void doAction(const QString& name) override {
        if (!menu_ || !action_ || !action_->isEnabled())
            return;
        if (name == showMenuAction() && action_->menu()) {
            menu_->setActiveAction(action_);
            // The sub-menu opens at the entry's top right corner, beside its parent menu.
            action_->menu()->popup(menu_->mapToGlobal(menu_->actionGeometry(action_).topRight()));
        } else if (name == pressAction() && !action_->menu()) {
            // As a click does: the pop-up closes, then the entry's command runs.
            menu_->hide();
            action_->trigger();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

// A registered pop-up: under the window it is shown over, with its entries as children.
class PopupMenuAccessible : public QAccessibleWidget {
public:
    explicit PopupMenuAccessible(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

    QMenu* menu() const { return static_cast<QMenu*>(widget()); }

    QAccessibleInterface* parent() const override {
        // Without an owner, or after the owner window has been destroyed, the parent is the one Qt
        // would give.
        const auto found = Popups().find(menu());
        if (found != Popups().end() && found->second)
            return QAccessible::queryAccessibleInterface(found->second.data());
        return QAccessibleWidget::parent();
    }
    int childCount() const override { return int(menu()->actions().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAction*> actions = menu()->actions();
        if (index < 0 || index >= actions.size())
            return nullptr;
        QAction* action = actions.at(index);
        // One item per entry, kept by Qt's cache for as long as the entry lives.
        if (QAccessibleInterface* known = QAccessible::queryAccessibleInterface(action))
            return known;
        auto* item = new PopupItemAccessible(menu(), action);
        // Registering hands the item to Qt's cache, which owns it from then on and finds it again
        // by its action.
        QAccessible::registerAccessibleInterface(item);
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // An object that is not an action casts to null, which is not in the list, so the answer
        // is -1.
        return child ? int(menu()->actions().indexOf(qobject_cast<QAction*>(child->object()))) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAction* action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
        return action ? child(int(menu()->actions().indexOf(action))) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        QAction* active = menu()->activeAction();
        return active ? child(int(menu()->actions().indexOf(active))) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return WithoutAmpersands(menu()->title());
        return QAccessibleWidget::text(t);
    }
};

// A window pop-ups open over: its own children, then the pop-ups shown over it.
class PopupOwnerAccessible : public QAccessibleWidget {
public:
    PopupOwnerAccessible(QWidget* window, QAccessible::Role role)
        : QAccessibleWidget(window, role) {}

    int childCount() const override {
        return QAccessibleWidget::childCount() + int(ShownOver(widget()).size());
    }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        const QList<QMenu*> shown = ShownOver(widget());
        // With 3 children of its own and 2 pop-ups shown, the window has 5 children, and index 4
        // gives the second pop-up. A pop-up that closed after the count was taken leaves an index
        // past the end, which gives null.
        return index - own < shown.size()
                   ? QAccessible::queryAccessibleInterface(shown.at(index - own))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Pop-ups are looked for first, so one shown over the window gets its place after the
        // window's own children; anything else is left to Qt.
        const int popup =
            child ? int(ShownOver(widget()).indexOf(qobject_cast<QMenu*>(child->object()))) : -1;
        return popup >= 0 ? QAccessibleWidget::childCount() + popup
                          : QAccessibleWidget::indexOfChild(child);
    }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    // Only for the object's own class, so that its base classes get Qt's interfaces.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* menu = qobject_cast<QMenu*>(object); menu && Popups().count(menu))
        return new PopupMenuAccessible(menu);
    if (auto* window = qobject_cast<QWidget*>(object); window && OwnerWindows().count(window))
        return new PopupOwnerAccessible(
            window, qobject_cast<QDialog*>(window) ? QAccessible::Dialog : QAccessible::Window);
    return nullptr;
}

void InstallFactoryOnce() {
    // A function's static is initialised once, so repeated registrations install a single factory.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

} // namespace

// Register before the window is first asked for its interface: one that Qt has already made stays
// in its cache, and the factory is not called again.
void RegisterPopupOwnerWindow(QWidget* window) {
    InstallFactoryOnce();
    OwnerWindows().insert(window);
    // The pointer serves only as a key here, since the widget part is already gone when destroyed
    // is emitted.
    QObject::connect(window, &QObject::destroyed, [window] { OwnerWindows().erase(window); });
}

void RegisterAccessiblePopup(QMenu* menu) {
    InstallFactoryOnce();
    // Indexing creates the entry with no owner. A pop-up registered before keeps the owner it has.
    Popups()[menu];
    QObject::connect(menu, &QObject::destroyed, [menu] { Popups().erase(menu); });
}

// Call this after RegisterAccessiblePopup; a pop-up that is not registered is ignored. A null
// window clears the owner.
void SetPopupOwner(QMenu* menu, QWidget* window) {
    const auto found = Popups().find(menu);
    if (found != Popups().end())
        found->second = window;
}

} // namespace vimo

#pragma once
// What a screen reader finds of a shown control: Qt's accessibility tree, as the bridge to the
// desktop's accessibility bus hands it on. A reader walks down from the application through
// the windows, and up from an object that tells it of a change.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QStringList>

namespace vimo {

// The name a screen reader reads for the object; empty when it has none.
inline QString AccessibleName(QObject* object) {
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(object);
    return at ? at->text(QAccessible::Name) : QString();
}

namespace accessibility_detail {

// Whether `object` is found below `at`, through shown objects only.
inline bool FoundBelow(QAccessibleInterface* at, QObject* object, int depth) {
    if (!at || depth > 40 || at->state().invisible)
        return false;
    if (at->object() == object)
        return true;
    for (int i = 0; i < at->childCount(); ++i)
        if (FoundBelow(at->child(i), object, depth + 1))
            return true;
    return false;
}

} // namespace accessibility_detail

// Empty when a screen reader reaches the object both ways: down from the application through
// shown objects, and up through parents that each list the one below them. Else why not.
inline QString WhyNotOnTheBus(QObject* object) {
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(object);
    if (!at)
        return QStringLiteral("no accessible interface");
    QAccessibleInterface* application = nullptr;
    for (int depth = 0; depth < 40 && !application; ++depth) {
        if (at->state().invisible)
            return QStringLiteral("hidden on the way up: ") + at->text(QAccessible::Name);
        QAccessibleInterface* up = at->parent();
        if (!up)
            return QStringLiteral("no parent above ") + at->text(QAccessible::Name);
        if (up->indexOfChild(at) < 0)
            return QStringLiteral("'") + up->text(QAccessible::Name) +
                   QStringLiteral("' does not list its child '") + at->text(QAccessible::Name) +
                   QStringLiteral("'");
        if (up->role() == QAccessible::Application)
            application = up;
        at = up;
    }
    if (!application)
        return QStringLiteral("no application above");
    if (!accessibility_detail::FoundBelow(application, object, 0))
        return QStringLiteral("not found walking down from the application");
    return QString();
}

// The names of the object's accessible children (a menu's items), separators left out.
inline QStringList AccessibleChildNames(QObject* object) {
    QStringList names;
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(object);
    for (int i = 0; at && i < at->childCount(); ++i) {
        QAccessibleInterface* child = at->child(i);
        if (child && child->role() != QAccessible::Separator)
            names << child->text(QAccessible::Name);
    }
    return names;
}

} // namespace vimo

#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>

#include <functional>

// Reads the accessibility tree the way a screen reader does: from the window's interface down
// through child(), by role and name, and presses a control through its action interface.
namespace accessible_tree {

inline QAccessibleInterface *find(QAccessibleInterface *from,
                                  const std::function<bool(QAccessibleInterface *)> &matches, int depth = 0) {
    if (!from || !from->isValid() || depth > 64)
        return nullptr;
    if (matches(from))
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QAccessibleInterface *found = find(from->child(i), matches, depth + 1))
            return found;
    return nullptr;
}

// The first control below the window with this role and name, or null.
inline QAccessibleInterface *find(const QWidget *window, QAccessible::Role role, const QString &name) {
    return find(QAccessible::queryAccessibleInterface(const_cast<QWidget *>(window)),
                [&](QAccessibleInterface *i) { return i->role() == role && i->text(QAccessible::Name) == name; });
}

// Every control below `from` with this role.
inline QList<QAccessibleInterface *> all(QAccessibleInterface *from, QAccessible::Role role) {
    QList<QAccessibleInterface *> found;
    find(from, [&](QAccessibleInterface *i) {
        if (i->role() == role)
            found << i;
        return false;
    });
    return found;
}

// Presses the control as a screen reader does; false when it offers no press.
inline bool press(QAccessibleInterface *control) {
    QAccessibleActionInterface *actions = control ? control->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

}  // namespace accessible_tree

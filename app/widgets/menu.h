#pragma once

#include <QMenu>

namespace tremolark {

// A pop-up menu whose entries can carry a role, as widgets do (AppTheme::setRole): an action
// with the role "danger" is drawn in the error colour, icon aside. Style sheets cannot reach a
// single entry of a menu, so the entry's colours are set here.
class Menu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;

    static void setRole(QAction *action, const char *role);

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
};

}  // namespace tremolark

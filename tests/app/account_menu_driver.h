#pragma once

#include "screens/account_menu.h"
#include "support/await.h"
#include "widgets/menu.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

// Drives the generation screen's account menu the way a user does: a click on the button,
// a click on an entry.
namespace account_menu {

inline tremolark::AccountMenuButton *button(const QWidget *screen) {
    return screen->findChild<tremolark::AccountMenuButton *>(QStringLiteral("accountMenuButton"));
}

// Clicks the button and returns the menu once it shows, or null.
inline tremolark::Menu *open(const QWidget *screen) {
    tremolark::AccountMenuButton *accountButton = button(screen);
    if (!accountButton)
        return nullptr;
    QTest::mouseClick(accountButton, Qt::LeftButton);
    tremolark::Menu *menu = accountButton->openedMenu();
    if (!menu || !QTest::qWaitForWindowExposed(menu))
        return nullptr;
    return menu;
}

inline QAction *entry(const tremolark::Menu *menu, const QString &name) {
    for (QAction *action : menu->actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

// Clicks the entry and waits until the menu has closed.
inline void choose(tremolark::Menu *menu, const QString &name) {
    QAction *action = entry(menu, name);
    ASSERT_NE(action, nullptr) << "no entry " << name.toStdString();
    QPointer<tremolark::Menu> open(menu);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !open || !open->isVisible(); }));
}

// Opens the menu on the screen and chooses the entry.
inline void chooseOn(const QWidget *screen, const QString &name) {
    tremolark::Menu *menu = open(screen);
    ASSERT_NE(menu, nullptr) << "the account menu did not open";
    choose(menu, name);
}

}  // namespace account_menu

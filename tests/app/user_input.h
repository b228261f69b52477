#pragma once

#include "support/await.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Input the way a user gives it, for widget tests.
namespace user_input {

// Picks an item of a selection list: opens the list and clicks the entry.
inline void choose(QComboBox *field, const QString &text) {
    ASSERT_NE(field, nullptr);
    const int index = field->findText(text);
    ASSERT_GE(index, 0) << text.toStdString() << " is not offered";
    field->showPopup();
    QAbstractItemView *view = field->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QModelIndex item = view->model()->index(index, 0);
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !view->isVisible(); }));
}

// A click where the window system puts it: the window finds the widget under the pointer,
// so a layer over the target (a dialog's dimming) takes the click as it would for a user.
inline void clickThroughWindow(QWidget *target) {
    ASSERT_NE(target, nullptr);
    QWidget *window = target->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
}

}  // namespace user_input

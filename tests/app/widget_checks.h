#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace widget_checks {

// The text a user sees as a control's label: its own text, else its tooltip, else the label
// that names it (a QLabel whose buddy it is), else the text of the control just after it in
// its row (a checkbox's text beside it).
inline QString visibleLabel(const QWidget *w) {
    if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
        if (!button->text().isEmpty())
            return button->text();
        if (!button->toolTip().isEmpty())
            return button->toolTip();
    }
    if (const QWidget *parent = w->parentWidget()) {
        for (const QLabel *label : parent->findChildren<QLabel *>())
            if (label->buddy() == w)
                return label->text();
        for (const QLayout *layout : parent->findChildren<QLayout *>()) {
            const int at = layout->indexOf(const_cast<QWidget *>(w));
            if (at < 0 || at + 1 >= layout->count())
                continue;
            const QWidget *next = layout->itemAt(at + 1)->widget();
            if (auto *nextButton = qobject_cast<const QAbstractButton *>(next))
                return nextButton->text();
        }
    }
    if (auto *field = qobject_cast<const QLineEdit *>(w))
        return field->placeholderText();
    return {};
}

// Every control a user can act on has an object name and its visible label (or tooltip) as
// its accessible name.
inline void expectNamedControls(const QWidget *screen) {
    for (const QWidget *w : screen->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(screen))
            continue;
        if (!qobject_cast<const QAbstractButton *>(w) && !qobject_cast<const QLineEdit *>(w))
            continue;
        const QString label = visibleLabel(w);
        EXPECT_FALSE(w->objectName().isEmpty()) << "unnamed " << w->metaObject()->className();
        EXPECT_FALSE(label.isEmpty()) << w->objectName().toStdString() << " has no visible label";
        EXPECT_EQ(w->accessibleName(), label) << w->objectName().toStdString();
    }
}

}  // namespace widget_checks

#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

// The contrast ratio of two colours, from their relative luminance (as WCAG defines both).
inline double contrastRatio(QRgb a, QRgb b) {
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How much of a focus ring around `control` stands out from what was there without it: the
// share of the points along the control's straight edges (corners left out) at which some
// pixel out to `reach` past the edge differs from the picture without focus by 3:1 or more.
inline double ringCoverage(const QImage &without, const QImage &with, const QRect &control, int reach) {
    int points = 0, standing = 0;
    const auto look = [&](QPoint edge, QPoint outward) {
        ++points;
        for (int d = 1; d <= reach; ++d) {
            const QPoint p = edge + outward * d;
            if (!with.rect().contains(p))
                return;
            if (contrastRatio(with.pixel(p), without.pixel(p)) >= 3.0) {
                ++standing;
                return;
            }
        }
    };
    const int skip = std::min(reach + 8, std::min(control.width(), control.height()) / 2);
    for (int x = control.left() + skip; x <= control.right() - skip; ++x) {
        look(QPoint(x, control.top()), QPoint(0, -1));
        look(QPoint(x, control.bottom()), QPoint(0, 1));
    }
    for (int y = control.top() + skip; y <= control.bottom() - skip; ++y) {
        look(QPoint(control.left(), y), QPoint(-1, 0));
        look(QPoint(control.right(), y), QPoint(1, 0));
    }
    return points ? double(standing) / points : 0;
}

// Gives `control` the focus as Tab does and measures the ring that shows around it in the
// rendered window (see ringCoverage).
inline double focusRingCoverage(QWidget *window, QWidget *control, int reach) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    const QImage without = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    control->setFocus(Qt::TabFocusReason);
    const QImage with = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect place(control->mapTo(window, QPoint(0, 0)), control->size());
    return ringCoverage(without, with, place, reach);
}

// The object names of the controls Tab goes through, from the one focused now, `count` of them.
inline QStringList tabOrder(int count) {
    QStringList names;
    for (int i = 0; i < count && QApplication::focusWidget(); ++i) {
        names << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return names;
}

}  // namespace widget_checks

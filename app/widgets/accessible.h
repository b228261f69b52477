#pragma once

#include <QAccessibleWidget>
#include <QComboBox>
#include <QPushButton>

namespace tremolark {

// Makes the accessible interfaces of the controls below, of the dialogs and of the result
// list known to Qt. Each of those controls calls it when it is made; once is enough.
void installAccessibleInterfaces();

// A drop-down list that a screen reader names by its label, as it does any other control. Qt's
// own interface names a drop-down list by its current choice on Linux; here the choice is its
// value (and, where no description is set, its description, which Linux screen readers read).
class ChoiceList : public QComboBox {
    Q_OBJECT
public:
    explicit ChoiceList(QWidget *parent = nullptr);
};

// The title of a panel that opens and closes: a button whose accessible state says whether the
// panel is open, where a checkable button would be read as a check box.
class ExpanderButton : public QPushButton {
    Q_OBJECT
public:
    explicit ExpanderButton(const QString &text, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    bool m_expanded = false;
};

// A button's interface with the press action that clicks it, for the buttons that need an
// interface of their own (Qt's button interface is private to Qt).
class PressableAccessible : public QAccessibleWidget {
public:
    PressableAccessible(QWidget *button, QAccessible::Role role);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
};

}  // namespace tremolark

/*
 * Gives the application's own controls their accessible interfaces through one factory registered
 * with QAccessible. The factory matches the namespaced class name that Qt passes. It builds the
 * interfaces for drop-down lists, expander titles and overlay dialogs, and leaves the result list
 * and file buttons to their own makeAccessible. Each control calls installAccessibleInterfaces in
 * its constructor, so the factory is registered before Qt first asks for that control's interface.
 * PressableAccessible is the shared base for buttons: it adds a press action and falls back to the
 * tooltip for a name.
 */
#include "widgets/accessible.h"

#include "widgets/overlay_dialog.h"
#include "widgets/results_pane.h"

#include <QAbstractItemView>
#include <QAccessible>

namespace tremolark {
namespace {

class ChoiceListAccessible : public QAccessibleWidget {
public:
    explicit ChoiceListAccessible(ChoiceList *list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    // The widget is always the ChoiceList given to the constructor, so the static cast holds.
    QComboBox *list() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Value:
            return list()->currentText();
        // With no description set, the choice is read twice. For example, with "Alto" chosen,
        // Value and Description are both "Alto".
        case QAccessible::Description: {
            const QString description = QAccessibleWidget::text(t);
            return description.isEmpty() ? list()->currentText() : description;
        }
        default:
            return QAccessibleWidget::text(t);  // the name: the label
        }
    }

    // The pop-up list of the choices, as Qt's own interface has it.
    int childCount() const override { return 1; }
    // The pop-up view is the only child, so any index other than 0 yields null.
    QAccessibleInterface *child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    // The open state follows the pop-up view's visibility rather than a stored flag, so it stays
    // right however the pop-up was opened or closed.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = list()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    // Both the show-menu and press actions toggle the pop-up: an open list closes and a closed one
    // opens. Any other action goes to the base class.
    void doAction(const QString &actionName) override {
        if (actionName != showMenuAction() && actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        if (list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
    }
};

class ExpanderAccessible : public PressableAccessible {
public:
    explicit ExpanderAccessible(ExpanderButton *button) : PressableAccessible(button, QAccessible::PushButton) {}

    // The open state comes from the button's own flag, not from a checked state.
    QAccessible::State state() const override {
        QAccessible::State s = PressableAccessible::state();
        s.expandable = true;
        s.expanded = static_cast<ExpanderButton *>(widget())->isExpanded();
        s.collapsed = !s.expanded;
        return s;
    }
};

class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(OverlayDialog *dialog) : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = true;
        return s;
    }
};

// Non-widget objects and unknown class names get null, which leaves them to Qt's other factories
// and its built-in interfaces.
QAccessibleInterface *accessibleFactory(const QString &className, QObject *object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("tremolark::ChoiceList"))
        return new ChoiceListAccessible(static_cast<ChoiceList *>(object));
    if (className == QLatin1String("tremolark::ExpanderButton"))
        return new ExpanderAccessible(static_cast<ExpanderButton *>(object));
    if (className == QLatin1String("tremolark::OverlayDialog"))
        return new DialogAccessible(static_cast<OverlayDialog *>(object));
    if (className == QLatin1String("tremolark::GeneratedFilesList"))
        return GeneratedFilesList::makeAccessible(static_cast<GeneratedFilesList *>(object));
    if (className == QLatin1String("tremolark::FileActionButton"))
        return FileActionButton::makeAccessible(static_cast<FileActionButton *>(object));
    return nullptr;
}

}  // namespace

void installAccessibleInterfaces() {
    // The static initialiser runs only once, so the factory is registered a single time however
    // many controls are made.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

ChoiceList::ChoiceList(QWidget *parent) : QComboBox(parent) { installAccessibleInterfaces(); }

ExpanderButton::ExpanderButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
    installAccessibleInterfaces();
    // Each click flips the open state, which then announces the change and emits the signal.
    connect(this, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

void ExpanderButton::setExpanded(bool expanded) {
    // Setting the same state again neither announces nor emits anything.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // The event marks the state bits that changed. Expanded and collapsed always flip together, so
    // both are set.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    Q_EMIT expandedChanged(expanded);
}

PressableAccessible::PressableAccessible(QWidget *button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

// The name falls back from the accessible name to the button's text, then to its tooltip. For
// example, an icon-only button with the tooltip "Delete" is read as "Delete".
QString PressableAccessible::text(QAccessible::Text t) const {
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty())
        if (auto *button = qobject_cast<QAbstractButton *>(widget()))
            text = button->text().isEmpty() ? button->toolTip() : button->text();
    return text;
}

// The pressed state mirrors isDown, so it is true only while the button is held.
QAccessible::State PressableAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    if (auto *button = qobject_cast<QAbstractButton *>(widget()))
        s.pressed = button->isDown();
    return s;
}

QStringList PressableAccessible::actionNames() const {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

// A press on a disabled button does nothing, and it is not handed on to the base class either.
void PressableAccessible::doAction(const QString &actionName) {
    auto *button = qobject_cast<QAbstractButton *>(widget());
    if (actionName == pressAction() && button) {
        if (button->isEnabled())
            button->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

}  // namespace tremolark

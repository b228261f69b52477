/*
 * Shows a dialog as a child widget that covers its host window with a scrim and centres a
 * fixed-width card holding a title row, content and an action row. open fills the window and
 * focuses the first action. done can be reached from an action, Escape or a click outside the
 * card. It hides the dialog, restores the earlier focus, schedules deletion, emits finished, and
 * then resumes any coroutine awaiting an Answer. A dialog opens at most once, and a preset answer
 * lets the next opened dialog close itself.
 */
#include "widgets/overlay_dialog.h"

#include "utils/app_theme.h"
#include "widgets/accessible.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace tremolark {
namespace {

// The next open takes this value and clears it, so a preset answers exactly one dialog.
std::optional<int> s_nextAnswer;

constexpr int kCardWidth = 460;

}  // namespace

void OverlayDialog::setNextAnswer(int result) { s_nextAnswer = result; }

// The dialog is parented to the top-level window of `over` so that it can cover the whole window.
// Without `over` there is no window, and open does nothing.
OverlayDialog::OverlayDialog(QWidget *over, const QString &objectName)
    : QWidget(over ? over->window() : nullptr), m_window(over ? over->window() : nullptr),
      m_card(new QFrame(this)), m_titleRow(new QHBoxLayout), m_title(new QLabel(m_card)),
      m_content(new QVBoxLayout), m_actions(new QHBoxLayout) {
    installAccessibleInterfaces();  // a dialog on the accessibility tree, named by its title
    setObjectName(objectName);
    setAttribute(Qt::WA_NoMousePropagation);
    hide();

    m_card->setObjectName(objectName + QStringLiteral("Card"));
    AppTheme::setRole(m_card, "dialogCard");
    AppTheme::addShadow(m_card);
    m_card->setFixedWidth(kCardWidth);
    m_title->setObjectName(objectName + QStringLiteral("Title"));
    AppTheme::setRole(m_title, "heading");
    m_title->setWordWrap(true);
    m_titleRow->setSpacing(10);
    m_titleRow->addWidget(m_title, 1);
    m_content->setSpacing(12);
    m_actions->setSpacing(8);
    m_actions->addStretch(1);

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(18);
    column->addLayout(m_titleRow);
    column->addLayout(m_content);
    column->addLayout(m_actions);

    // Stretches around a fixed width rather than an alignment flag, so that wrapped text in
    // the card gets its height.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_card);
    row->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    if (m_window)
        m_window->installEventFilter(this);
}

OverlayDialog::~OverlayDialog() {
    // Whoever waits for the answer hears that there will be none.
    resumeWaiting(kDismissed);
}

void OverlayDialog::setTitle(QWidget *icon, const QString &text) {
    if (icon) {
        icon->setParent(m_card);
        m_titleRow->insertWidget(0, icon, 0, Qt::AlignVCenter);
    }
    m_title->setText(text);
    setAccessibleName(text);
}

QPushButton *OverlayDialog::addAction(const QString &text, const QString &objectName, int result) {
    auto *button = new QPushButton(text, m_card);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    // Each action closes the dialog with its own result. The first action added gets the focus on
    // open.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    m_actions->addWidget(button);
    if (!m_firstAction)
        m_firstAction = button;
    return button;
}

void OverlayDialog::open() {
    if (m_open || m_closed || !m_window)
        return;
    m_open = true;
    m_focusBefore = QApplication::focusWidget();
    setGeometry(m_window->rect());
    raise();
    show();
    if (m_firstAction)
        m_firstAction->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
    if (s_nextAnswer) {
        const int result = *std::exchange(s_nextAnswer, std::nullopt);
        // The preset answer goes through a zero-delay timer, so done runs from the event loop
        // after open, and any await_suspend that called it, have returned.
        QTimer::singleShot(0, this, [this, result] { done(result); });
    }
}

void OverlayDialog::done(int result) {
    // Only the first done after open acts. Later clicks or keys while deletion is pending do
    // nothing.
    if (!m_open)
        return;
    m_open = false;
    m_closed = true;
    hide();
    if (m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    // deleteLater is used rather than delete because the signal and the resumption below still use
    // the dialog.
    deleteLater();
    Q_EMIT finished(result);
    // Last: what the waiting coroutine does next is no business of the dialog's.
    resumeWaiting(result);
}

void OverlayDialog::resumeWaiting(int result) {
    // The waiter is cleared before resuming, so the destructor's later call finds none and each
    // coroutine is resumed once.
    if (Answer *waiter = std::exchange(m_waiter, nullptr)) {
        waiter->m_result = result;
        waiter->m_waiting.resume();
    }
}

void OverlayDialog::Answer::await_suspend(std::coroutine_handle<> waiting) {
    m_waiting = waiting;
    m_dialog->m_waiter = this;
    m_dialog->open();
}

bool OverlayDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize)
        setGeometry(m_window->rect());
    return QWidget::eventFilter(watched, event);
}

bool OverlayDialog::focusNextPrevChild(bool next) {
    // Tab and Backtab go round the card's controls only: the screen below is out of reach.
    QWidget *candidate = QApplication::focusWidget() ? QApplication::focusWidget() : this;
    // The guard bounds the walk when no eligible control exists. Focus then stays put, and Tab is
    // still consumed.
    for (int guard = 0; guard < 1000; ++guard) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        // A candidate must lie inside the card, take Tab focus, be visible within the dialog and
        // be enabled.
        if (m_card->isAncestorOf(candidate) && (candidate->focusPolicy() & Qt::TabFocus) &&
            candidate->isVisibleTo(this) && candidate->isEnabled()) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

void OverlayDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        done(kDismissed);
        return;
    }
    // Enter presses the action that has the focus, as Space does (the actions are no default
    // buttons, so that Enter never picks one the user did not choose).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto *action = qobject_cast<QPushButton *>(QApplication::focusWidget());
        if (action && m_card->isAncestorOf(action) && action->isEnabled()) {
            action->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void OverlayDialog::mousePressEvent(QMouseEvent *event) {
    // Presses on the card's bare area also arrive here and are only accepted. A press outside the
    // card dismisses the dialog.
    if (!m_card->geometry().contains(event->position().toPoint()))
        done(kDismissed);
    event->accept();
}

void OverlayDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The scrim dims the whole window behind the card.
    painter.fillRect(rect(), AppTheme::colors().scrim);
}

}  // namespace tremolark

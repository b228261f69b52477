#pragma once

#include <QPointer>
#include <QWidget>

#include <coroutine>
#include <optional>

class QFrame;
class QLabel;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace tremolark {

// A modal dialog drawn inside the window: a dimming layer over the whole window with a
// rounded card in its middle. An action button closes it with that button's answer; a click
// on the layer outside the card, or Escape, dismisses it without one. Focus stays in the
// card while it is open. It is opened and awaited (`co_await dialog->answer()`), never run
// in a modal loop of its own, and it deletes itself once closed.
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    // The answer of a dialog that was dismissed, or destroyed before it was answered.
    static constexpr int kDismissed = -1;

    // Covers the window that `over` is shown in.
    OverlayDialog(QWidget *over, const QString &objectName);
    ~OverlayDialog() override;

    // The title row: an icon (any widget, may be null) and the title text.
    void setTitle(QWidget *icon, const QString &text);
    QLabel *titleLabel() const { return m_title; }
    // Where the caller puts the dialog's content, top to bottom.
    QVBoxLayout *content() const { return m_content; }
    // An action at the card's bottom right, after those added before; pressing it closes
    // the dialog with `result`. The first action added gets the focus when the dialog opens.
    QPushButton *addAction(const QString &text, const QString &objectName, int result);

    void open();
    void done(int result);
    bool isOpen() const { return m_open; }

    // What `co_await dialog->answer()` waits on: opens the dialog and resumes with its answer.
    class Answer {
    public:
        explicit Answer(OverlayDialog *dialog) : m_dialog(dialog) {}
        bool await_ready() const noexcept { return !m_dialog; }
        void await_suspend(std::coroutine_handle<> waiting);
        int await_resume() const noexcept { return m_result; }

    private:
        friend class OverlayDialog;
        QPointer<OverlayDialog> m_dialog;
        std::coroutine_handle<> m_waiting;
        int m_result = kDismissed;
    };
    Answer answer() { return Answer(this); }

    // For tests: the next dialog that opens is answered with `result` as soon as control is
    // back in the event loop, so that no test waits on a person.
    static void setNextAnswer(int result);

Q_SIGNALS:
    void finished(int result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void resumeWaiting(int result);

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focusBefore;
    QFrame *m_card;
    QHBoxLayout *m_titleRow;
    QLabel *m_title;
    QVBoxLayout *m_content;
    QHBoxLayout *m_actions;
    QPushButton *m_firstAction = nullptr;
    Answer *m_waiter = nullptr;
    bool m_open = false;
    bool m_closed = false;
};

}  // namespace tremolark

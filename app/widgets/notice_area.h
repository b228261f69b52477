#pragma once

#include <QFrame>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <optional>

class QLabel;
class QHBoxLayout;

namespace tremolark {

class ActivitySpinner;

enum class NoticeColor { Neutral, Success, Failure };

// One short notice at the bottom of the window.
struct Notice {
    QString text;
    NoticeColor color = NoticeColor::Neutral;
    std::chrono::milliseconds duration{4000};
    bool spinner = false;  // a small spinner in front of the text
};

// The window's one notice area. It belongs to the root, not to a screen, so a notice stays
// up while the screens change; notices asked for while one shows wait their turn.
class NoticeArea : public QFrame {
    Q_OBJECT
public:
    explicit NoticeArea(QWidget *parent = nullptr);

    // Shows the notice now, or after the ones already showing or waiting.
    void showNotice(Notice notice);
    // Removes every notice, the one showing and the waiting ones.
    void removeAll();

    const std::optional<Notice> &current() const { return m_current; }
    std::size_t waiting() const { return m_queue.size(); }

    // Keeps the area at the bottom centre of its parent, above the screens.
    void reposition();

Q_SIGNALS:
    void noticeShown(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void present(Notice notice);
    void next();

    std::optional<Notice> m_current;
    std::deque<Notice> m_queue;
    QTimer m_timer;
    QHBoxLayout *m_row;
    QLabel *m_text;
    ActivitySpinner *m_spinner = nullptr;
};

}  // namespace tremolark

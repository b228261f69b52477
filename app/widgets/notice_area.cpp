/*
 * Shows one timed notice at a time in a frame floating at the bottom centre of its parent, and
 * queues the rest in arrival order. showNotice either presents a notice at once or queues it. When
 * the single-shot timer fires, next clears the current notice and presents the queue's head, or
 * hides the frame when the queue is empty. An event filter on the parent repositions the frame on
 * every resize.
 */
#include "widgets/notice_area.h"

#include "utils/app_theme.h"
#include "widgets/activity_spinner.h"
#include "widgets/wrapping_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tremolark {
namespace {

constexpr int kMargin = 16;
constexpr int kMaxWidth = 640;

const char *role(NoticeColor color) {
    switch (color) {
    case NoticeColor::Success: return "noticeSuccess";
    case NoticeColor::Failure: return "noticeFailure";
    case NoticeColor::Neutral: break;
    }
    return "notice";
}

}  // namespace

NoticeArea::NoticeArea(QWidget *parent) : QFrame(parent), m_row(new QHBoxLayout(this)), m_text(new WrappingLabel(QString(), this)) {
    setObjectName(QStringLiteral("noticeArea"));
    AppTheme::setRole(this, "notice");
    m_row->setContentsMargins(16, 12, 16, 12);
    m_row->setSpacing(12);
    m_text->setObjectName(QStringLiteral("noticeText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(AppTheme::font(TextStyle::BodyMedium));
    m_row->addWidget(m_text, 1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NoticeArea::next);
    if (parent)
        parent->installEventFilter(this);
    hide();
}

void NoticeArea::showNotice(Notice notice) {
    // A notice is showing exactly when m_current holds one, so a call while one shows only queues
    // it.
    if (m_current)
        m_queue.push_back(std::move(notice));
    else
        present(std::move(notice));
}

void NoticeArea::removeAll() {
    m_queue.clear();
    m_timer.stop();
    m_current.reset();
    hide();
}

void NoticeArea::present(Notice notice) {
    // The previous notice's spinner is deleted first, so the row holds at most one spinner, always
    // at the front.
    delete m_spinner;
    m_spinner = nullptr;
    if (notice.spinner) {
        m_spinner = new ActivitySpinner(Qt::white, 18, this);
        m_row->insertWidget(0, m_spinner);
        m_spinner->show();
    }
    m_text->setText(notice.text);
    setAccessibleName(notice.text);
    AppTheme::setRole(this, role(notice.color));
    m_timer.start(notice.duration);
    // The text is copied before the notice is moved into m_current, so the signal below does not
    // read a moved-from string.
    const QString text = notice.text;
    m_current = std::move(notice);
    reposition();
    show();
    raise();
    Q_EMIT noticeShown(text);
}

void NoticeArea::next() {
    m_current.reset();
    if (m_queue.empty()) {
        hide();
        return;
    }
    Notice notice = std::move(m_queue.front());
    m_queue.pop_front();
    present(std::move(notice));
}

void NoticeArea::reposition() {
    QWidget *host = parentWidget();
    if (!host)
        return;
    // For a 1000-pixel-wide parent the width is min(640, 1000 − 32) = 640, and the frame starts at
    // x = (1000 − 640) / 2 = 180.
    const int width = std::min(kMaxWidth, host->width() - 2 * kMargin);
    // The wrapping label makes the height depend on the width, so the row is asked for its height
    // at the chosen width when it can give one.
    const int height = m_row->hasHeightForWidth() ? m_row->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - height - kMargin, width, height);
}

bool NoticeArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        reposition();
    return QFrame::eventFilter(watched, event);
}

}  // namespace tremolark

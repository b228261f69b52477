#include "widgets/focus_ring.h"

#include "utils/app_theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tremolark {
namespace {

// A control that Tab can reach, inside a window that is not a pop-up (a menu or the list of a
// drop-down list shows its own current entry).
bool ringable(const QWidget *w) {
    return w && !w->isWindow() && w->parentWidget() && (w->focusPolicy() & Qt::TabFocus) &&
           !qobject_cast<const QAbstractScrollArea *>(w) && w->window()->windowType() != Qt::Popup;
}

// Moves the application's ring to each control that gets the keyboard focus. The ring is a
// child of the control's parent, so it goes when that does; the next focus makes a new one.
class FocusTracker : public QObject {
public:
    using QObject::QObject;

    QWidget *ringed() const { return m_ring && m_ring->isVisible() ? m_target.data() : nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType())
            follow(static_cast<QWidget *>(watched), static_cast<QFocusEvent *>(event)->reason());
        else if (event->type() == QEvent::FocusOut && watched == m_target)
            follow(nullptr, Qt::OtherFocusReason);
        return false;
    }

private:
    void follow(QWidget *focused, Qt::FocusReason reason) {
        delete m_ring;  // one ring, around one control
        m_target = focused;
        if (!ringable(focused) || reason == Qt::MouseFocusReason)
            return;
        m_ring = new FocusRing(focused);
    }

    QPointer<QWidget> m_target;
    QPointer<FocusRing> m_ring;
};

QPointer<FocusTracker> &tracker() {
    static QPointer<FocusTracker> instance;
    return instance;
}

}  // namespace

void FocusRing::install() {
    if (tracker() || !qApp)
        return;
    tracker() = new FocusTracker(qApp);
    qApp->installEventFilter(tracker());
}

QWidget *FocusRing::ringed() { return tracker() ? tracker()->ringed() : nullptr; }

namespace {

// Where the ring around `control` goes: the nearest ancestor that has room for it, but no
// further than a scroll area's viewport (whose edge should cut it) or the window.
QWidget *ringParent(QWidget *control) {
    QWidget *parent = control->parentWidget();
    QRect ring = control->geometry().adjusted(-FocusRing::kReach, -FocusRing::kReach, FocusRing::kReach, FocusRing::kReach);
    while (!parent->rect().contains(ring) && !parent->isWindow() && parent->parentWidget() &&
           parent->objectName() != QLatin1String("qt_scrollarea_viewport")) {
        ring.translate(parent->pos());
        parent = parent->parentWidget();
    }
    return parent;
}

}  // namespace

FocusRing::FocusRing(QWidget *around) : QFocusFrame(ringParent(around)), m_target(around) {
    setObjectName(QStringLiteral("focusRing"));
    // The control and every widget between it and the ring: a move of any of them moves it.
    for (QWidget *w = around; w && w != parentWidget(); w = w->parentWidget())
        w->installEventFilter(this);
    place();
}

void FocusRing::place() {
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    const QRect control(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
    setGeometry(control.adjusted(-kReach, -kReach, kReach, kReach));
    raise();
    show();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event) {
    if (watched->isWidgetType() && m_target && (watched == m_target || static_cast<QWidget *>(watched)->isAncestorOf(m_target))) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            place();
            break;
        case QEvent::ParentChange:
            hide();
            break;
        default:
            break;
        }
    }
    return QFocusFrame::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent *) {
    if (!m_target)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF control = QRectF(rect()).adjusted(kReach, kReach, -kReach, -kReach);
    // Round controls (the icon buttons) get a round ring; the others follow their corners.
    const bool round = std::abs(control.width() - control.height()) < 1 && control.width() <= 48;
    const qreal corner = round ? control.height() / 2 : 8;
    const auto band = [&](qreal distance, const QColor &color) {
        const qreal middle = distance + kBand / 2.0;
        QPainterPath path;
        path.addRoundedRect(control.adjusted(-middle, -middle, middle, middle), corner + middle, corner + middle);
        painter.strokePath(path, QPen(color, kBand));
    };
    band(kGap + kBand, AppTheme::colors().focusHalo);
    band(kGap, AppTheme::colors().focus);
}

}  // namespace tremolark

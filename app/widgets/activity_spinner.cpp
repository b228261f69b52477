/*
 * Draws a rotating 270° arc. A looping QVariantAnimation moves its angle from 0 to 360 degrees
 * every 1100 ms and repaints on each step. The animation runs only while the widget is shown.
 */
#include "widgets/activity_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tremolark {

ActivitySpinner::ActivitySpinner(QColor color, int diameter, QWidget *parent)
    : QWidget(parent), m_color(std::move(color)), m_diameter(diameter), m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("activitySpinner"));
    setAccessibleName(QStringLiteral("Loading"));
    // Fixed at diameter × diameter, so layouts never stretch it.
    setFixedSize(sizeHint());
    m_animation->setStartValue(0);
    m_animation->setEndValue(360);
    m_animation->setDuration(1100);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toInt();
        update();
    });
}

QSize ActivitySpinner::sizeHint() const { return {m_diameter, m_diameter}; }

void ActivitySpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen grows with the size but never goes below 2: a diameter of 24 gives 2.4.
    const qreal pen = std::max(2.0, m_diameter / 10.0);
    QPen arc(m_color, pen, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Inset by the pen width so that the round caps stay inside the widget.
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt angles are in 1/16 degree, counter-clockwise; turn clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void ActivitySpinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Starts again from 0 each time the widget is shown.
    m_animation->start();
}

void ActivitySpinner::hideEvent(QHideEvent *event) {
    m_animation->stop();
    QWidget::hideEvent(event);
}

}  // namespace tremolark

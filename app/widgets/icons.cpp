#include "widgets/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace tremolark::icons {
namespace {

// Draws on a 24 × 24 grid, scaled to whatever size the icon is asked for.
using Drawing = std::function<void(QPainter &, const QColor &)>;

class DrawnIcon : public QIconEngine {
public:
    DrawnIcon(Drawing drawing, QColor color) : m_drawing(std::move(drawing)), m_color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        QColor color = m_color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.38f);
        m_drawing(*painter, color);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new DrawnIcon(m_drawing, m_color); }

private:
    Drawing m_drawing;
    QColor m_color;
};

QIcon make(Drawing drawing, const QColor &color) { return QIcon(new DrawnIcon(std::move(drawing), color)); }

QPen line(const QColor &color, qreal width = 2.0) { return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A white "!" in a filled shape.
void exclamation(QPainter &p, qreal top, qreal bottom) {
    p.setPen(line(Qt::white, 2.2));
    p.drawLine(QPointF(12, top), QPointF(12, bottom));
    p.drawPoint(QPointF(12, bottom + 3.5));
}

}  // namespace

QIcon refresh(const QColor &color) {
    return make(
        [](QPainter &p, const QColor &c) {
            p.setPen(line(c, 2.2));
            p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
            QPainterPath head;
            head.moveTo(19.8, 3.2);
            head.lineTo(20.2, 9.2);
            head.lineTo(14.4, 8.2);
            head.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPath(head);
        },
        color);
}

QIcon email(const QColor &color) {
    return make(
        [](QPainter &p, const QColor &c) {
            p.setPen(line(c, 1.8));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
            const QPointF fold[] = {{3.8, 7}, {12, 12.8}, {20.2, 7}};
            p.drawPolyline(fold, 3);
        },
        color);
}

QIcon lock(const QColor &color) {
    return make(
        [](QPainter &p, const QColor &c) {
            p.setPen(line(c, 1.8));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
            QPainterPath shackle;
            shackle.moveTo(8, 10.5);
            shackle.lineTo(8, 7.5);
            shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
            shackle.lineTo(16, 10.5);
            p.drawPath(shackle);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QPointF(12, 15.5), 1.5, 1.5);
        },
        color);
}

QIcon warning(const QColor &color) {
    return make(
        [](QPainter &p, const QColor &c) {
            QPainterPath triangle;
            triangle.moveTo(12, 3);
            triangle.lineTo(22, 20.5);
            triangle.lineTo(2, 20.5);
            triangle.closeSubpath();
            p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(c);
            p.drawPath(triangle);
            exclamation(p, 9, 14.2);
        },
        color);
}

QIcon error(const QColor &color) {
    return make(
        [](QPainter &p, const QColor &c) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QRectF(2, 2, 20, 20));
            exclamation(p, 7, 13.2);
        },
        color);
}

QIcon arrowBack(const QColor &color) {
    return make(
        [](QPainter &p, const QColor &c) {
            p.setPen(line(c, 2.2));
            p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
            const QPointF head[] = {{11, 5.5}, {4.5, 12}, {11, 18.5}};
            p.drawPolyline(head, 3);
        },
        color);
}

}  // namespace tremolark::icons

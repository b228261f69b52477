/*
 * Builds icons drawn in code on a 24-unit grid. The tremolark::icons functions wrap a drawing
 * lambda in DrawnIcon, a QIconEngine that repaints it at whatever rectangle and mode Qt asks for,
 * so the icon stays sharp at any size and dims when disabled. The IconShape functions instead
 * paint into pixmaps through render: at 1× and 2× device pixel ratios for drawnIcon, and at 2× for
 * iconLabel. Both paths scale the grid to the target size before drawing, so every coordinate
 * below is in grid units.
 */
#include "widgets/icons.h"

#include <QIconEngine>
#include <QLabel>
#include <QPixmap>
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

    // Maps the 24-unit grid onto rect. A 48 × 32 rect scales x by 2 and y by 4/3, so a rect that
    // is not square stretches the drawing. save and restore leave the caller's painter as it was.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        QColor color = m_color;
        // Disabled sets the colour's alpha to 0.38, whatever it was before. Every other mode, and
        // every state, draws the same way.
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.38f);
        m_drawing(*painter, color);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        // Starts transparent so that only the strokes cover whatever the pixmap is later drawn
        // over.
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // Copies the drawing function and the colour, so the clone draws exactly like this engine.
    QIconEngine *clone() const override { return new DrawnIcon(m_drawing, m_color); }

private:
    Drawing m_drawing;
    QColor m_color;
};

// The QIcon takes over the engine.
QIcon make(Drawing drawing, const QColor &color) { return QIcon(new DrawnIcon(std::move(drawing), color)); }

// Round caps and joins soften line ends and corners. The width is in grid units and is 2 by
// default.
QPen line(const QColor &color, qreal width = 2.0) { return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A white "!" in a filled shape.
void exclamation(QPainter &p, qreal top, qreal bottom) {
    p.setPen(line(Qt::white, 2.2));
    p.drawLine(QPointF(12, top), QPointF(12, bottom));
    // The dot sits 3.5 units below the bar's lower end. In error, the bar runs from 7 to 13.2, so
    // the dot lands at 16.7, inside the disc of radius 10.
    p.drawPoint(QPointF(12, bottom + 3.5));
}

}  // namespace

QIcon refresh(const QColor &color) {
    return make(
        [](QPainter &p, const QColor &c) {
            p.setPen(line(c, 2.2));
            // Qt angles start at 3 o'clock and grow counter-clockwise in sixteenths of a degree.
            // This arc runs from 60° round to 350°, leaving a 70° gap at the upper right where the
            // filled head sits.
            p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
            QPainterPath head;
            head.moveTo(19.8, 3.2);
            head.lineTo(20.2, 9.2);
            head.lineTo(14.4, 8.2);
            head.closeSubpath();
            // The pen is cleared so that the head is filled without an outline.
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
            // The flap is a V from the two top corners that meets at y 12.8, just below the middle
            // of the 5.5 to 18.5 body.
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
            // Sweeps from the left post 180° clockwise over the top to the right post at x 16.
            shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
            shackle.lineTo(16, 10.5);
            p.drawPath(shackle);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // A filled keyhole in the middle of the body.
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
            // The triangle is stroked as well as filled, so the round joins blunt its three
            // points.
            p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(c);
            p.drawPath(triangle);
            // The bar runs from 9 to 14.2, which leaves the dot at 17.7, above the base at 20.5.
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
            // The two strokes of the head meet the shaft's left end at x 4.5.
            const QPointF head[] = {{11, 5.5}, {4.5, 12}, {11, 18.5}};
            p.drawPolyline(head, 3);
        },
        color);
}

}  // namespace tremolark::icons

namespace tremolark {
namespace {

// Paints on a 24 × 24 grid.
void paintShape(QPainter &p, IconShape shape, const QColor &color) {
    p.setRenderHint(QPainter::Antialiasing);
    // The shared 2-unit outline pen. Cases that fill a shape set Qt::NoPen instead.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (shape) {
    case IconShape::MusicNote: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(9.5, 17.0), 4.0, 3.6);
        p.drawRect(QRectF(11.8, 3.0, 2.2, 14.0));
        QPainterPath flag;
        flag.moveTo(12.5, 3.0);
        flag.cubicTo(15.0, 3.0, 19.0, 4.5, 19.0, 8.5);
        flag.cubicTo(17.5, 6.8, 15.0, 6.5, 12.5, 7.0);
        flag.closeSubpath();
        p.drawPath(flag);
        break;
    }
    case IconShape::Cancel: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        // Clear mode turns whatever the crossed lines cover to transparent, so the cross is a hole
        // through the disc, and the pen's colour does not matter. This needs the alpha channel of
        // the pixmap that render supplies. The mode stays set for the rest of this painter's use.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
        break;
    }
    case IconShape::Tune: {
        p.setPen(pen);
        const qreal rows[] = {6, 12, 18};
        // The x of each row's knob, so the three sliders sit at different positions.
        const qreal knobs[] = {15, 8, 13};
        for (int i = 0; i < 3; ++i) {
            p.drawLine(QPointF(3, rows[i]), QPointF(21, rows[i]));
            // Knobs are filled opaque white, not cleared, so each one covers its line and shows
            // white whatever the ground.
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(knobs[i], rows[i]), 2.4, 2.4);
        }
        break;
    }
    case IconShape::LibraryMusic: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // An L shape for the back sheet, partly hidden behind the filled square drawn next.
        p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)}));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(6.5, 2.5, 15, 15), 2.5, 2.5);
        // The note inside the square is painted white on top of it, not cut out.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12.6, 13.0), 2.3, 2.0);
        p.drawRect(QRectF(14.0, 5.5, 1.5, 7.5));
        p.drawRect(QRectF(14.0, 5.5, 4.0, 1.6));
        break;
    }
    case IconShape::Clock: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 12), QPointF(12, 7));
        p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
        break;
    }
    case IconShape::ExpandMore:
    case IconShape::ExpandLess: {
        p.setPen(pen);
        // ExpandMore puts the tip below the two ends so the chevron points down; ExpandLess swaps
        // them.
        const qreal tip = shape == IconShape::ExpandMore ? 15 : 9;
        const qreal base = shape == IconShape::ExpandMore ? 9 : 15;
        p.drawPolyline(QPolygonF({QPointF(6, base), QPointF(12, tip), QPointF(18, base)}));
        break;
    }
    case IconShape::Download: {
        p.setPen(pen);
        p.drawLine(QPointF(12, 3.5), QPointF(12, 14.5));
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        // The open tray under the arrow, with sides rising to y 15.
        p.drawPolyline(QPolygonF({QPointF(4, 15), QPointF(4, 20), QPointF(20, 20), QPointF(20, 15)}));
        break;
    }
    case IconShape::Folder:
    case IconShape::FolderOpen: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath back;
        // The back with its tab, a step from x 9.5 to 11.5 along the top edge.
        back.moveTo(2.5, 5.5);
        back.lineTo(9.5, 5.5);
        back.lineTo(11.5, 7.5);
        back.lineTo(21.5, 7.5);
        back.lineTo(21.5, 19.5);
        back.lineTo(2.5, 19.5);
        back.closeSubpath();
        p.drawPath(back);
        if (shape == IconShape::FolderOpen) {
            // The front flap tilted open, in the ground's colour between the two.
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF({QPointF(5.5, 10.5), QPointF(22.5, 10.5), QPointF(20, 18.5), QPointF(3, 18.5)}));
            p.setBrush(color);
            p.drawPolygon(QPolygonF({QPointF(6.5, 11.8), QPointF(21, 11.8), QPointF(19, 18), QPointF(4.5, 18)}));
        }
        break;
    }
    case IconShape::Info: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.6), 1.3, 1.3);
        break;
    }
    case IconShape::Error: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // The bar and dot of the "!" are cut out of the disc, as the cross is in Cancel.
        p.drawRoundedRect(QRectF(10.8, 6, 2.4, 8), 1.2, 1.2);
        p.drawEllipse(QPointF(12, 17), 1.4, 1.4);
        break;
    }
    case IconShape::Clear: {
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
    case IconShape::AccountCircle: {
        // A filled disc with the head and shoulders cut out, a rim left below them.
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath head;
        head.addEllipse(QPointF(12, 9.2), 3.6, 3.6);
        QPainterPath shoulders;
        shoulders.addEllipse(QPointF(12, 20.5), 7.2, 5.2);
        QPainterPath inside;
        inside.addEllipse(QPointF(12, 12), 8.2, 8.2);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The inside circle, radius 8.2, limits the shoulder cut, so a 1.8-unit rim of the disc
        // stays below the shoulders.
        p.drawPath(disc.subtracted(head).subtracted(shoulders.intersected(inside)));
        break;
    }
    case IconShape::LockReset: {
        // A circular arrow round a small padlock.
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Runs from 150° clockwise through 300° to 210°, leaving a 60° gap at the left where the
        // arrowhead sits.
        p.drawArc(QRectF(3, 3, 18, 18), 150 * 16, -300 * 16);
        QPainterPath head;
        head.moveTo(1.6, 4.6);
        head.lineTo(4.0, 10.6);
        head.lineTo(8.8, 6.6);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(head);
        p.drawRoundedRect(QRectF(8.6, 11.2, 6.8, 5.4), 1, 1);
        p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(10.2, 11.2);
        shackle.lineTo(10.2, 10.2);
        // A small arc over the top of the padlock body, from x 10.2 to 13.8.
        shackle.arcTo(QRectF(10.2, 8.4, 3.6, 3.6), 180, -180);
        shackle.lineTo(13.8, 11.2);
        p.drawPath(shackle);
        break;
    }
    case IconShape::Logout: {
        // A door frame open to the right, an arrow leaving through it.
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The frame is open on the right at x 11, which is where the arrow crosses it.
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(5, 4), QPointF(5, 20), QPointF(11, 20)}));
        p.drawLine(QPointF(10, 12), QPointF(20.5, 12));
        p.drawPolyline(QPolygonF({QPointF(16.5, 8), QPointF(20.5, 12), QPointF(16.5, 16)}));
        break;
    }
    case IconShape::Delete: {
        // A bin with its lid and handle.
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(9.5, 3.8), QPointF(14.5, 3.8), QPointF(14.5, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(6.5, 6.5), QPointF(7.5, 20.2), QPointF(16.5, 20.2), QPointF(17.5, 6.5)}));
        p.drawLine(QPointF(10.2, 10.2), QPointF(10.2, 16.6));
        p.drawLine(QPointF(13.8, 10.2), QPointF(13.8, 16.6));
        break;
    }
    }
}

QPixmap render(IconShape shape, const QColor &color, int size, qreal scale) {
    // With size 20 at scale 2, the pixmap is 40 × 40 pixels with a ratio of 2. QPainter treats it
    // as 20 × 20 logical units, and the scale below maps the 24-unit grid onto those 20.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.scale(size / 24.0, size / 24.0);
    paintShape(painter, shape, color);
    return pixmap;
}

}  // namespace

QIcon drawnIcon(IconShape shape, const QColor &color, int size) {
    QIcon icon;
    // QIcon picks the pixmap whose ratio matches the screen, 1 or 2.
    for (const qreal scale : {1.0, 2.0})
        icon.addPixmap(render(shape, color, size, scale));
    return icon;
}

QLabel *iconLabel(IconShape shape, const QColor &color, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Always uses the 2× pixmap. The label is fixed at the logical size.
    label->setPixmap(render(shape, color, size, 2.0));
    label->setFixedSize(size, size);
    return label;
}

}  // namespace tremolark

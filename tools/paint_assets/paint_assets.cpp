// Paints the application's pictures into a folder at build time:
//   logo.png        the app logo (256 x 256, shown at 40 x 40 and crisp at 2x)
//   NibPion.jpg     parchment with engraved staves and a quill, behind the sign-in banner and results
//   NibLogin.jpg    the sign-in banner's plate: a pen nib writing music
//   check.png, chevron-down.png   small control glyphs for the style sheet
// Usage: paint_assets <output folder>
// The output depends on nothing but this code: fixed seeds, no fonts.
#include "ink.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

using namespace paint;

namespace {

QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// A gently waving spine for a staff from `from` to `to`.
QPainterPath wave(QPointF from, QPointF to, double swell) {
    const QPointF d = to - from;
    const QPointF n(-d.y(), d.x());
    const double len = std::hypot(n.x(), n.y());
    const QPointF u = n / len * swell;
    QPainterPath path(from);
    path.cubicTo(from + d / 3 + u, from + d * 2 / 3 - u, to);
    return path;
}

// Notes along a staff, each placed in the staff's local frame so stems stay square to its lines.
void scatterNotes(QPainter &p, const QPainterPath &spine, double gap, const QColor &ink, Random &random) {
    double t = random.range(0.06, 0.12);
    while (t < 0.94) {
        const QPointF at = spine.pointAtPercent(t);
        const double angle = spine.angleAtPercent(t);
        const int step = random.below(9) - 4;  // lines and spaces, from the bottom line to the top
        const int kind = random.below(5);
        p.save();
        p.translate(at);
        p.rotate(-angle);
        const QPointF head(0, -step * gap / 2);
        if (kind <= 1) {
            const int next = std::clamp(step + random.below(5) - 2, -4, 4);
            drawBeamedPair(p, head, QPointF(gap * 2.6, -next * gap / 2), gap, ink);
            t += 0.02;
        } else {
            drawNote(p, head, gap, ink, kind == 4, step > 0 ? -1 : 1);
        }
        p.restore();
        t += random.range(0.035, 0.07);
    }
    // A bar line now and then.
    for (double bar = 0.25; bar < 0.95; bar += 0.25) {
        const QPointF at = spine.pointAtPercent(bar);
        p.save();
        p.translate(at);
        p.rotate(-spine.angleAtPercent(bar));
        p.fillRect(QRectF(-gap * 0.06, -2 * gap, std::max(1.0, gap * 0.12), 4 * gap), ink);
        p.restore();
    }
}

// A quill feather along `shaft`, barbs swept back towards the tip (the path's start).
void drawQuill(QPainter &p, const QPainterPath &shaft, double width, const QColor &ink, Random &random) {
    p.setBrush(Qt::NoBrush);
    for (int side : {-1, 1}) {
        for (int i = 0; i < 220; ++i) {
            const double t = 0.18 + 0.8 * i / 220.0;
            const QPointF at = shaft.pointAtPercent(t);
            const double angle = shaft.angleAtPercent(t) * M_PI / 180.0;
            const QPointF along(std::cos(angle), -std::sin(angle));
            const QPointF across(-along.y() * side, along.x() * side);
            const double envelope = std::sin(M_PI * std::min(1.0, (t - 0.18) / 0.78)) * 0.85 + 0.15;
            const double reach = width * envelope * random.range(0.85, 1.05) * (side > 0 ? 1.0 : 0.7);
            QPainterPath barb(at);
            barb.quadTo(at + across * reach * 0.6 + along * reach * 0.15,
                        at + across * reach + along * reach * 0.45);
            p.setPen(QPen(alpha(ink, ink.alphaF() * random.range(0.5, 1.0)), 1.1));
            p.drawPath(barb);
        }
    }
    p.setPen(QPen(ink, width * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(shaft);
}

QImage paintNibPion() {
    const QSize size(1600, 1000);
    QImage image = parchment(size, 0x4E1B7101ull, 0.35);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Random random(0x51A4Full);
    const QColor ink = alpha(palette::kSepia, 0.62);
    const double gap = 11;
    const struct { QPointF from, to; double swell; } staves[] = {
        {{-60, 300}, {1660, 40}, 70},
        {{-60, 560}, {1660, 300}, -60},
        {{-60, 820}, {1660, 560}, 80},
        {{-60, 1080}, {1660, 820}, -50},
    };
    for (const auto &staff : staves) {
        const QPainterPath spine = wave(staff.from, staff.to, staff.swell);
        drawStaff(p, spine, gap, ink);
        scatterNotes(p, spine, gap, ink, random);
    }
    // A large quill crossing the lower right, faint like a watermark.
    QPainterPath shaft(QPointF(980, 930));
    shaft.cubicTo(QPointF(1150, 700), QPointF(1330, 470), QPointF(1560, 170));
    drawQuill(p, shaft, 120, alpha(palette::kInk, 0.22), random);
    return image;
}

QImage paintNibLogin() {
    const QSize size(640, 480);
    QImage image = parchment(size, 0x7E1B9101ull, 0.45);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // An engraved plate: a heavy and a hairline rule with small corner lozenges.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette::kAccent, 4));
    p.drawRect(QRectF(16, 16, size.width() - 32, size.height() - 32));
    p.setPen(QPen(palette::kAccent, 1.2));
    p.drawRect(QRectF(26, 26, size.width() - 52, size.height() - 52));
    for (QPointF corner : {QPointF(26, 26), QPointF(size.width() - 26, 26), QPointF(26, size.height() - 26),
                           QPointF(size.width() - 26, size.height() - 26)}) {
        QPainterPath lozenge;
        lozenge.moveTo(corner + QPointF(0, -9));
        lozenge.lineTo(corner + QPointF(9, 0));
        lozenge.lineTo(corner + QPointF(0, 9));
        lozenge.lineTo(corner + QPointF(-9, 0));
        lozenge.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(palette::kAccent);
        p.drawPath(lozenge);
    }

    // A staff the nib writes on, notes trailing from the tip.
    const double gap = 13;
    const QPainterPath spine = wave(QPointF(56, 350), QPointF(584, 322), 14);
    const QColor ink = palette::kInk;
    drawStaff(p, spine, gap, alpha(ink, 0.85));
    const struct { double t; int step; int kind; } notes[] = {
        {0.05, 1, 0}, {0.12, 3, 1}, {0.19, -1, 0}, {0.27, 0, 2}, {0.38, 4, 0}, {0.45, 2, 1},
    };
    for (const auto &note : notes) {
        p.save();
        p.translate(spine.pointAtPercent(note.t));
        p.rotate(-spine.angleAtPercent(note.t));
        const QPointF head(0, -note.step * gap / 2);
        if (note.kind == 2)
            drawBeamedPair(p, head, QPointF(gap * 2.8, -(note.step + 2) * gap / 2), gap, ink);
        else
            drawNote(p, head, gap, ink, note.kind == 1, note.step > 0 ? -1 : 1);
        p.restore();
    }

    // The nib, tip on the staff, with a soft shadow on the paper.
    const QPointF tip = spine.pointAtPercent(0.56) + QPointF(0, -gap);
    p.save();
    p.translate(tip + QPointF(10, 8));
    p.rotate(32);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(palette::kInk, 0.16));
    p.drawPath(nibOutline(280));
    p.restore();
    p.save();
    p.translate(tip);
    p.rotate(32);
    drawNib(p, 280, palette::kAccent, palette::kGold.lighter(130));
    p.restore();
    // A drop of ink where the tip meets the staff.
    QRadialGradient drop(tip, 9);
    drop.setColorAt(0, alpha(ink, 0.9));
    drop.setColorAt(1, alpha(ink, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(drop);
    p.drawEllipse(tip, 9, 7);
    return image;
}

QImage paintLogo() {
    const int side = 256;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QImage ground = parchment(QSize(side, side), 0x1060ull, 0.55);
    p.drawImage(0, 0, ground);
    QRadialGradient glow(QPointF(side * 0.45, side * 0.4), side * 0.7);
    glow.setColorAt(0, alpha(Qt::white, 0.35));
    glow.setColorAt(1, alpha(Qt::white, 0));
    p.fillRect(image.rect(), glow);

    // Three staff lines, a beamed pair of notes on them, and the nib writing.
    const double gap = 24;
    p.setPen(QPen(palette::kInk, 4.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(20, 196 - gap * i), QPointF(236, 196 - gap * i));
    drawBeamedPair(p, QPointF(160, 196 - gap * 0.5), QPointF(206, 196 - gap * 1.5), gap, palette::kInk);

    p.save();
    p.translate(62, 206);
    p.rotate(34);
    drawNib(p, 186, palette::kAccent, palette::kGold.lighter(125));
    p.restore();
    return image;
}

// A small control glyph: one round-capped stroke through `points` on a transparent square.
QImage glyph(int side, const QPen &pen, std::initializer_list<QPointF> points) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    QPainterPath mark(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        mark.lineTo(*it);
    p.drawPath(mark);
    return image;
}

QImage paintCheck() {
    return glyph(40, QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), {{9, 21}, {17, 29}, {31, 12}});
}

QImage paintChevron() {
    return glyph(32, QPen(QColor(0x4A, 0x45, 0x40), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
                 {{8, 12}, {16, 20}, {24, 12}});
}

bool write(const QImage &image, const QString &path) {
    QImageWriter writer(path);
    if (path.endsWith(QLatin1String(".jpg")))
        writer.setQuality(90);
    else
        writer.setCompression(9);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "paint_assets: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: paint_assets <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "paint_assets: cannot create %s\n", argv[1]);
        return 1;
    }
    const bool ok = write(paintLogo(), out.filePath(QStringLiteral("logo.png"))) &&
                    write(paintNibPion(), out.filePath(QStringLiteral("NibPion.jpg"))) &&
                    write(paintNibLogin(), out.filePath(QStringLiteral("NibLogin.jpg"))) &&
                    write(paintCheck(), out.filePath(QStringLiteral("check.png"))) &&
                    write(paintChevron(), out.filePath(QStringLiteral("chevron-down.png")));
    return ok ? 0 : 1;
}

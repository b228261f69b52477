/*
 * Procedural drawing helpers for engraved-looking assets: a seeded random generator, value noise
 * on a hashed lattice, a parchment texture, staff lines along a path, note heads, a beamed pair
 * and a pen nib. mix() scrambles a 64-bit value and serves both Random, which steps a counter, and
 * Noise, which hashes integer grid points with its seed. parchment() combines three Noise layers
 * into a per-pixel shade between two palette colours, then paints soft spots with Random, so its
 * image depends only on size, seed and vignette. The drawing functions paint into a caller's
 * QPainter; drawStaff, drawBeamedPair and drawNib leave its pen and brush set to their last
 * values.
 */
#include "ink.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace paint {
namespace {

// Each xor-shift and multiply spreads input bits across the output, so neighbouring inputs give
// unrelated results.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Smoothstep: 0 at 0 and 1 at 1 with a flat slope at both ends, e.g. smooth(0.5) = 0.5 and
// smooth(0.25) = 0.15625.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// t is clamped to [0, 1] and the channels blended in floating point; alpha is not carried, so the
// result is opaque.
QColor blend(const QColor &a, const QColor &b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(lerp(a.redF(), b.redF(), t)),
                            static_cast<float>(lerp(a.greenF(), b.greenF(), t)),
                            static_cast<float>(lerp(a.blueF(), b.blueF(), t)));
}

}  // namespace

// Steps the state by a fixed amount and scrambles it, so the whole sequence follows from the
// starting state.
std::uint64_t Random::next() {
    m_state += 0x9E3779B97F4A7C15ull;
    return mix(m_state);
}

// Keeps the top 53 bits of next(), as many as a double's mantissa holds exactly, and scales them
// by a fixed factor.
double Random::unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

double Random::range(double low, double high) { return low + (high - low) * unit(); }

// A remainder, giving a value in [0, bound) for a positive bound.
int Random::below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

// The cell is at least 1, so at() never divides by zero, as when parchment() asks for a fifth of a
// side shorter than 5 pixels.
Noise::Noise(std::uint64_t seed, int cell) : m_seed(seed), m_cell(std::max(1, cell)) {}

// The same grid point and seed always give the same value, scaled like Random::unit().
double Noise::lattice(std::int64_t x, std::int64_t y) const {
    const auto key = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                     static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ m_seed;
    return static_cast<double>(mix(key) >> 11) * (1.0 / 9007199254740992.0);
}

// Finds the cell around (x, y), eases the position inside it with smooth() and blends the four
// corner values, along x then y. With cell 24, x = 30 gives fx = 1.25, ix = 1 and tx = 0.15625;
// floor keeps negative coordinates in the right cell.
double Noise::at(double x, double y) const {
    const double fx = x / m_cell, fy = y / m_cell;
    const auto ix = static_cast<std::int64_t>(std::floor(fx)), iy = static_cast<std::int64_t>(std::floor(fy));
    const double tx = smooth(fx - static_cast<double>(ix)), ty = smooth(fy - static_cast<double>(iy));
    const double top = lerp(lattice(ix, iy), lattice(ix + 1, iy), tx);
    const double bottom = lerp(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), tx);
    return lerp(top, bottom, ty);
}

// Octaves double in frequency and halve in weight; dividing by the total weight keeps the result
// within the range of at(): three octaves weigh 1, 0.5 and 0.25, divided by 1.75.
double Noise::fractal(double x, double y, int octaves) const {
    double sum = 0, weight = 1, total = 0, scale = 1;
    for (int i = 0; i < octaves; ++i) {
        // Each octave is shifted so that lattice points of different octaves do not line up.
        sum += weight * at(x * scale + 17.3 * i, y * scale - 11.1 * i);
        total += weight;
        weight *= 0.5;
        scale *= 2;
    }
    return sum / total;
}

QImage parchment(QSize size, std::uint64_t seed, double vignette) {
    QImage image(size, QImage::Format_RGB32);
    // Cloud cells a fifth of the longer side, fibre cells of 24 and grain of 2 pixels, each from
    // its own seed derived from the one given.
    const Noise cloud(seed, std::max(size.width(), size.height()) / 5);
    const Noise fibre(seed ^ 0xF1B3Eull, 24);
    const Noise grain(seed ^ 0x6A41Full, 2);
    const double cx = size.width() / 2.0, cy = size.height() / 2.0;
    const double reach = std::hypot(cx, cy);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double c = cloud.fractal(x, y, 5);
            // Stretched along x: the laid lines of handmade paper.
            const double f = fibre.fractal(x * 0.12, y * 1.6, 3);
            const double g = grain.at(x, y);
            // The weights sum to 1; the shade is then stretched so 0.28 maps to 0 and 0.78 to 1,
            // and the rest is clipped.
            double t = 0.72 * c + 0.16 * f + 0.12 * g;
            t = std::clamp((t - 0.28) / 0.5, 0.0, 1.0);
            // d runs from 0 at the centre to 1 at a corner, so vignette 0.3 adds 0.3 to the shade
            // at a corner, toward kParchmentDark.
            const double d = std::hypot(x - cx, y - cy) / reach;
            t = std::clamp(t * 0.75 + vignette * std::pow(d, 2.2), 0.0, 1.0);
            line[x] = blend(palette::kParchmentLight, palette::kParchmentDark, t).rgb();
        }
    }

    // Foxing: a few soft age spots.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Random random(seed ^ 0xF0C5ull);
    // Four spots plus one per 200000 pixels: a 1000x800 image gets 4 + 4 = 8.
    const int spots = 4 + (size.width() * size.height()) / 200000;
    for (int i = 0; i < spots; ++i) {
        const QPointF at(random.range(0, size.width()), random.range(0, size.height()));
        // The radius grows with width beyond 900 pixels and never shrinks below the base range.
        const double radius = random.range(6, 28) * std::max(1.0, size.width() / 900.0);
        QRadialGradient spot(at, radius);
        QColor core = palette::kSepia;
        // A faint sepia core fading to a transparent rim of the same colour, so each spot melts
        // into the paper.
        core.setAlphaF(static_cast<float>(random.range(0.05, 0.12)));
        QColor rim = core;
        rim.setAlphaF(0);
        spot.setColorAt(0, core);
        spot.setColorAt(1, rim);
        p.setPen(Qt::NoPen);
        p.setBrush(spot);
        p.drawEllipse(at, radius, radius);
    }
    return image;
}

void drawStaff(QPainter &p, const QPainterPath &spine, double gap, const QColor &ink) {
    // At least 32 samples, otherwise one per 4 units of spine length; the five lines are polylines
    // offset along the normal by -2 to 2 gaps, so the middle one runs on the spine.
    const int samples = std::max(32, static_cast<int>(spine.length() / 4));
    QPen pen(ink, std::max(1.0, gap * 0.09), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int line = -2; line <= 2; ++line) {
        QPainterPath path;
        for (int i = 0; i <= samples; ++i) {
            const double t = static_cast<double>(i) / samples;
            const QPointF at = spine.pointAtPercent(t);
            // angleAtPercent gives degrees, turned into radians for sin and cos.
            const double angle = spine.angleAtPercent(t) * M_PI / 180.0;
            // Qt's angles run counter-clockwise with y down; the normal points "up" the staff.
            const QPointF normal(-std::sin(angle), -std::cos(angle));
            const QPointF point = at + normal * (line * gap);
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        p.drawPath(path);
    }
}

void drawNote(QPainter &p, QPointF head, double gap, const QColor &ink, bool open, int stem) {
    // The head is drawn in a frame moved to it and tilted 22 degrees; save and restore leave the
    // painter's transform, pen and brush as they were.
    const double rx = gap * 0.66, ry = gap * 0.46;
    p.save();
    p.translate(head);
    p.rotate(-22);
    QPainterPath outline;
    outline.addEllipse(QPointF(), rx, ry);
    // An open head has a smaller, flatter ellipse cut out, so the ground shows through instead of
    // a painted colour.
    if (open) {
        QPainterPath hole;
        hole.addEllipse(QPointF(), rx * 0.62, ry * 0.45);
        outline = outline.subtracted(hole);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(outline);
    p.restore();
    // A positive stem rises on the right, a negative one hangs on the left, 0 draws none: gap 10
    // gives a stem 34 long and 1.2 thick.
    if (stem != 0) {
        const double thickness = std::max(1.0, gap * 0.12);
        const double length = gap * 3.4;
        const double x = stem > 0 ? head.x() + rx * 0.86 - thickness : head.x() - rx * 0.86;
        const double top = stem > 0 ? head.y() - length : head.y();
        p.fillRect(QRectF(x, top, thickness, length), ink);
    }
}

void drawBeamedPair(QPainter &p, QPointF a, QPointF b, double gap, const QColor &ink) {
    drawNote(p, a, gap, ink, false, 1);
    drawNote(p, b, gap, ink, false, 1);
    const double thickness = std::max(1.0, gap * 0.12);
    const double length = gap * 3.4;
    // Repeats drawNote's rx * 0.86 for up stems, so the beam, a parallelogram half a gap thick,
    // joins the stem tops along the slope between the heads.
    const double x1 = a.x() + gap * 0.66 * 0.86, x2 = b.x() + gap * 0.66 * 0.86;
    const double y1 = a.y() - length, y2 = b.y() - length;
    QPainterPath beam;
    beam.moveTo(x1 - thickness, y1);
    beam.lineTo(x2, y2);
    beam.lineTo(x2, y2 + gap * 0.5);
    beam.lineTo(x1 - thickness, y1 + gap * 0.5);
    beam.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(beam);
}

QPainterPath nibOutline(double length) {
    // Widest a little above the breather hole, tapering to a long fine point.
    const double l = length, w = 0.23 * l, top = 0.17 * l;
    // The fine point sits at the origin and the body rises to y = -length, mirrored about x = 0
    // and widest, 0.23 length to each side, at y = -0.64 length.
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(0.05 * l, -0.20 * l, w, -0.42 * l, w, -0.64 * l);
    path.cubicTo(w, -0.78 * l, top + 0.02 * l, -0.90 * l, top, -1.0 * l);
    path.quadTo(0, -0.97 * l, -top, -1.0 * l);
    path.cubicTo(-top - 0.02 * l, -0.90 * l, -w, -0.78 * l, -w, -0.64 * l);
    path.cubicTo(-w, -0.42 * l, -0.05 * l, -0.20 * l, 0, 0);
    path.closeSubpath();
    return path;
}

void drawNib(QPainter &p, double length, const QColor &dark, const QColor &light) {
    const double l = length;
    QPainterPath body = nibOutline(l);
    // The breather hole and the slit are cut out, so the ground shows through them.
    QPainterPath hole;
    // The hole sits at -0.58 length, where the slit rising from the point ends, so the two cuts
    // meet.
    hole.addEllipse(QPointF(0, -0.58 * l), 0.04 * l, 0.04 * l);
    QPainterPath slit;
    slit.addRect(QRectF(-0.005 * l, -0.58 * l, 0.010 * l, 0.58 * l));
    body = body.subtracted(hole).subtracted(slit);

    // Spans the full width of the nib, with a light band just right of centre as the highlight.
    QLinearGradient shade(-0.23 * l, 0, 0.23 * l, 0);
    shade.setColorAt(0.0, dark);
    shade.setColorAt(0.42, dark.lighter(135));
    shade.setColorAt(0.58, light);
    shade.setColorAt(1.0, dark.lighter(115));
    p.setPen(QPen(dark.darker(160), std::max(1.0, l * 0.012)));
    p.setBrush(shade);
    p.drawPath(body);

    // The shoulder line and two engraved scrolls on the upper body.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(dark.darker(150), std::max(1.0, l * 0.01), Qt::SolidLine, Qt::RoundCap));
    QPainterPath shoulder;
    shoulder.moveTo(-0.21 * l, -0.80 * l);
    shoulder.quadTo(0, -0.87 * l, 0.21 * l, -0.80 * l);
    p.drawPath(shoulder);
    // side flips every x coordinate, so the two scrolls mirror each other.
    for (int side : {-1, 1}) {
        QPainterPath scroll;
        scroll.moveTo(side * 0.04 * l, -0.72 * l);
        scroll.cubicTo(side * 0.13 * l, -0.74 * l, side * 0.17 * l, -0.66 * l, side * 0.13 * l, -0.60 * l);
        scroll.cubicTo(side * 0.10 * l, -0.56 * l, side * 0.07 * l, -0.60 * l, side * 0.09 * l, -0.62 * l);
        p.drawPath(scroll);
    }
}

}  // namespace paint

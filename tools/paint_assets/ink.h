#pragma once

// Shared pieces of the picture generator: a seeded generator, value noise, the palette and the
// engraved motifs (staves, notes, the quill nib). Everything is drawn from paths, with no font, so
// that a build paints the same bytes on every machine.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

#include <cstdint>

class QPainter;

namespace paint {

// The warm palette the pictures share with the brown accent of the buttons.
namespace palette {
inline const QColor kParchmentLight(0xF6, 0xEC, 0xD4);
inline const QColor kParchmentDark(0xDD, 0xC3, 0x92);
inline const QColor kSepia(0x8A, 0x5A, 0x2B);
inline const QColor kInk(0x3E, 0x23, 0x0F);
inline const QColor kAccent(0x5D, 0x2F, 0x0F);  // the primary buttons' fill
inline const QColor kGold(0xB8, 0x86, 0x3B);
}  // namespace palette

// splitmix64: small, fast, and the same sequence on every platform (unlike the standard
// distributions, whose output the standard leaves to the library).
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    double unit();                              // [0, 1)
    double range(double low, double high);      // [low, high)
    int below(int bound);                       // [0, bound)

private:
    std::uint64_t m_state;
};

// Lattice value noise with smooth interpolation, summed over octaves; values in [0, 1].
class Noise {
public:
    Noise(std::uint64_t seed, int cell);
    double at(double x, double y) const;
    double fractal(double x, double y, int octaves) const;

private:
    double lattice(std::int64_t x, std::int64_t y) const;
    std::uint64_t m_seed;
    int m_cell;
};

// A parchment ground: fibrous fractal noise between the two parchment tones, a few faint foxing
// spots, darker towards the edges when `vignette` is above 0.
QImage parchment(QSize size, std::uint64_t seed, double vignette);

// Five engraved lines that follow `spine` (a centre line through the staff), `gap` apart.
void drawStaff(QPainter &p, const QPainterPath &spine, double gap, const QColor &ink);
// A note head (filled, or open when `open`), slanted like an engraved one, with an optional stem.
void drawNote(QPainter &p, QPointF head, double gap, const QColor &ink, bool open, int stem);
// A beam over the stems of two notes whose stems go up from `a` and `b`.
void drawBeamedPair(QPainter &p, QPointF a, QPointF b, double gap, const QColor &ink);

// The outline of a pointed pen nib, tip at the origin pointing down (+y), `length` long.
QPainterPath nibOutline(double length);
// A shaded nib with its slit, breather hole and shoulder line; tip at the origin, pointing down.
void drawNib(QPainter &p, double length, const QColor &dark, const QColor &light);

}  // namespace paint

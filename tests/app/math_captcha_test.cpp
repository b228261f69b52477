/*
 * Tests the arithmetic captcha widget and its painter with Google Test and QTest. A scripted
 * random source feeds the widget fixed draws and records every bound it is asked for, so tests can
 * check the order of draws (operands, operator, picture seed) and the verdicts the widget reports
 * through its callback as a user types. The painter is run against a recording canvas to check
 * layer order, counts and value ranges. It is also run through real QPainter images to check that
 * it repeats itself, stays inside its area and keeps its glyphs readable. Canvases that throw
 * check the plain picture it falls back to.
 */
#include "widgets/math_captcha.h"

#include "utils/app_theme.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <tuple>

using tremolark::CaptchaCanvas;
using tremolark::CaptchaPainter;
using tremolark::MathCaptcha;
using tremolark::parseInteger;

namespace {

// Hands the problem's draws the integers it was given (then zeros), each picture seed
// (bound 1000) a new number, and 0.5 for every double; keeps the bound of every draw.
class ScriptedRandom : public tremolark::RandomSource {
public:
    // The bounds vector belongs to the caller and must outlive this source; Captcha passes its own
    // member.
    explicit ScriptedRandom(std::deque<int> ints, std::vector<int> *bounds) : m_ints(std::move(ints)), m_bounds(bounds) {}
    // Records the bound before choosing a value. Bound 1000 is taken as a picture seed and
    // answered from a counter, so it never consumes a scripted integer. Example: with {4, 7, 0},
    // the draws with bound 20 get 4 then 7, bound 3 gets 0, and bound 1000 gets 0, then 1 on the
    // next seed draw.
    int nextInt(int bound) override {
        m_bounds->push_back(bound);
        if (bound == 1000)
            return m_seed++ % 1000;
        if (m_ints.empty())
            return 0;
        const int value = m_ints.front();
        m_ints.pop_front();
        return value;
    }
    double nextDouble() override { return 0.5; }

private:
    std::deque<int> m_ints;
    std::vector<int> *m_bounds;
    // Counts seed draws from 0; the modulo keeps each result below 1000 even after wrapping.
    int m_seed = 0;
};

// A captcha on a scripted problem, shown, with every report it makes.
struct Captcha {
    // The widget reports through the lambda and draws through the scripted source while it is
    // being built, so bounds and reports must already exist; their declarations come before widget
    // for that reason.
    explicit Captcha(std::deque<int> draws)
        : widget([this](bool verdict) { reports.push_back(verdict); }, nullptr,
                 std::make_unique<ScriptedRandom>(std::move(draws), &bounds)) {
        widget.show();
        // Waits until the window is exposed, so isVisible checks on the indicator reflect what is
        // on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }

    // The controls are found by object name; a renamed control gives nullptr here and the tests
    // dereference it.
    QLineEdit *field() { return widget.findChild<QLineEdit *>(QStringLiteral("captchaAnswerField")); }
    QWidget *indicator() { return widget.findChild<QWidget *>(QStringLiteral("captchaIndicator")); }
    QToolButton *refresh() { return widget.findChild<QToolButton *>(QStringLiteral("captchaRefreshButton")); }

    // Replaces the answer the way a user would and gives the last report.
    bool answer(const QString &text) {
        // Select-all plus Backspace clears the old answer through the keyboard, as a user would.
        // Typing then goes one key at a time, so several reports can arrive and only the last one
        // judges the full text.
        field()->setFocus();
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), text);
        EXPECT_FALSE(reports.empty());
        // Yields false both for a false verdict and for no report at all; the expectation above
        // tells the two apart.
        return !reports.empty() && reports.back();
    }

    std::vector<int> bounds;
    std::vector<bool> reports;
    MathCaptcha widget;
};

}  // namespace

// parseInteger accepts surrounding whitespace, one optional sign, and decimal or 0x/0X hexadecimal
// digits across the whole int64 range. Sixteen hex F digits come back as -1, the same 64-bit
// pattern. Everything else yields nullopt, including non-ASCII digits and values one past either
// limit.
TEST(IntegerSyntax, SignDecimalOrHexadecimalAndNothingElse) {
    struct Case {
        const char *name;
        QString text;
        std::optional<std::int64_t> value;
    };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"plain", QStringLiteral("12"), 12},
        {"blanks around", QStringLiteral(" \t12 \n"), 12},
        {"leading zero", QStringLiteral("012"), 12},
        {"plus sign", QStringLiteral("+12"), 12},
        {"minus sign", QStringLiteral("-12"), -12},
        {"hexadecimal", QStringLiteral("0xC"), 12},
        {"hexadecimal capital X", QStringLiteral("0XC"), 12},
        {"signed hexadecimal", QStringLiteral("-0x1f"), -31},
        {"largest", QStringLiteral("9223372036854775807"), max},
        {"smallest", QStringLiteral("-9223372036854775808"), min},
        {"64 hexadecimal bits", QStringLiteral("0xFFFFFFFFFFFFFFFF"), -1},
        {"empty", QString(), std::nullopt},
        {"blanks only", QStringLiteral("   "), std::nullopt},
        {"sign only", QStringLiteral("-"), std::nullopt},
        {"prefix only", QStringLiteral("0x"), std::nullopt},
        {"decimal point", QStringLiteral("12.0"), std::nullopt},
        {"word", QStringLiteral("twelve"), std::nullopt},
        {"characters after the digits", QStringLiteral("12a"), std::nullopt},
        {"blank inside", QStringLiteral("1 2"), std::nullopt},
        {"two signs", QStringLiteral("+-12"), std::nullopt},
        {"sign after the prefix", QStringLiteral("0x-1"), std::nullopt},
        {"hexadecimal digit in a decimal", QStringLiteral("1f"), std::nullopt},
        {"decimal beyond 64 bits", QStringLiteral("9223372036854775808"), std::nullopt},
        {"negative decimal beyond 64 bits", QStringLiteral("-9223372036854775809"), std::nullopt},
        {"hexadecimal beyond 64 bits", QStringLiteral("0x10000000000000000"), std::nullopt},
        {"digits of another script", QStringLiteral("١٢"), std::nullopt},
        {"full-width digits", QStringLiteral("１２"), std::nullopt},
    };
    // The case name goes into the failure message, so a failing row can be found in the table.
    for (const Case &c : cases)
        EXPECT_EQ(parseInteger(c.text), c.value) << c.name;
}

TEST(MathCaptcha, DrawsOperandsThenOperatorAndReportsOnlyAfterAnEdit) {
    // 5 + 8: two operands from 1 to 20, then the operator, then the picture's seed.
    Captcha captcha({4, 7, 0});
    // Two operand draws of bound 20 (4 and 7 become 5 and 8), then the operator with bound 3 (0 is
    // plus), then the seed.
    EXPECT_EQ(captcha.bounds, (std::vector<int>{20, 20, 3, 1000}));
    EXPECT_TRUE(captcha.reports.empty()) << "showing the captcha reports nothing";
    EXPECT_FALSE(captcha.indicator()->isVisible());

    struct Case {
        QString answer;
        bool verdict;
    };
    // Any form parseInteger reads as 13 is right, including padding, hexadecimal 0xd and a sign
    // with a leading zero. "13.0" and trailing words do not parse, so they count as wrong, not as
    // 13.
    for (const Case &c : {Case{QStringLiteral("13"), true}, Case{QStringLiteral(" 13 "), true},
                          Case{QStringLiteral("0xd"), true}, Case{QStringLiteral("+013"), true},
                          Case{QStringLiteral("14"), false}, Case{QStringLiteral("13.0"), false},
                          Case{QStringLiteral("13 cats"), false}}) {
        EXPECT_EQ(captcha.answer(c.answer), c.verdict) << c.answer.toStdString();
        EXPECT_TRUE(captcha.indicator()->isVisible());
        EXPECT_EQ(captcha.indicator()->accessibleName(),
                  c.verdict ? QStringLiteral("Correct answer") : QStringLiteral("Wrong answer"));
    }
    // Every rebuild draws a new seed for the picture; the problem stays.
    EXPECT_EQ(std::count(captcha.bounds.begin(), captcha.bounds.end(), 20), 2);
    // Seven answers of several keystrokes each, every one causing a rebuild with a fresh seed, so
    // more than seven seed draws pile up while the operand draws stay at two.
    EXPECT_GT(std::count(captcha.bounds.begin(), captcha.bounds.end(), 1000), 7);

    // Blanks are non-empty text that does not parse, which gives a false report with the indicator
    // shown. Clearing the field also reports false, but hides the indicator.
    captcha.answer(QStringLiteral("   "));
    EXPECT_FALSE(captcha.reports.back());
    EXPECT_TRUE(captcha.indicator()->isVisible()) << "blanks show the red cross";
    captcha.field()->clear();
    EXPECT_FALSE(captcha.reports.back());
    EXPECT_FALSE(captcha.indicator()->isVisible()) << "an empty field shows no indicator";
}

// For minus the operands are reordered so the larger comes first. For times, two more draws with
// bound 10 replace the first operands. Example: {19, 19, 2, 9, 9} gives 20 and 20 with operator 2
// (times), which are dropped for 10 × 10 = 100. 400 would have been the product of the dropped
// pair.
TEST(MathCaptcha, MinusIsNeverNegativeAndTimesDrawsSmallOperands) {
    struct Case {
        const char *name;
        std::deque<int> draws;
        std::vector<int> bounds;
        QString right;
        QString wrong;
    };
    const Case cases[] = {
        // 3 and 15 are shown as 15 - 3.
        {"minus swaps", {2, 14, 1}, {20, 20, 3, 1000}, QStringLiteral("12"), QStringLiteral("-12")},
        {"minus of equals", {6, 6, 1}, {20, 20, 3, 1000}, QStringLiteral("0"), QStringLiteral("-0x1")},
        // 20 and 20 are dropped; 10 × 10 is drawn again.
        {"times", {19, 19, 2, 9, 9}, {20, 20, 3, 10, 10, 1000}, QStringLiteral("100"), QStringLiteral("400")},
        {"times, smallest", {0, 0, 2, 0, 0}, {20, 20, 3, 10, 10, 1000}, QStringLiteral("1"), QStringLiteral("2")},
    };
    for (const Case &c : cases) {
        // Each case builds a new widget with its own draws, so bounds starts empty.
        Captcha captcha(c.draws);
        EXPECT_EQ(captcha.bounds, c.bounds) << c.name;
        EXPECT_TRUE(captcha.answer(c.right)) << c.name;
        EXPECT_FALSE(captcha.answer(c.wrong)) << c.name;
    }
}

TEST(MathCaptcha, CursorMovesReportAgainAndRefreshStartsOverUnsolved) {
    // 2 + 3, then after the refresh 5 + 1.
    Captcha captcha({1, 2, 0, 4, 0, 0});
    ASSERT_TRUE(captcha.answer(QStringLiteral("5")));

    const std::size_t before = captcha.reports.size();
    // Home moves only the cursor, not the text, yet the widget reports again with the same true
    // verdict.
    QTest::keyClick(captcha.field(), Qt::Key_Home);
    ASSERT_GT(captcha.reports.size(), before) << "a cursor move is an edit of the field's value";
    EXPECT_TRUE(captcha.reports.back());

    EXPECT_EQ(captcha.refresh()->toolTip(), QStringLiteral("Refresh CAPTCHA"));
    // Cleared so that only reports triggered by the refresh are examined below.
    captcha.reports.clear();
    // A refresh empties the field and hides the indicator. No report it causes may say solved,
    // since the new problem has not been answered.
    QTest::mouseClick(captcha.refresh(), Qt::LeftButton);
    EXPECT_TRUE(captcha.field()->text().isEmpty());
    EXPECT_FALSE(captcha.indicator()->isVisible());
    ASSERT_FALSE(captcha.reports.empty());
    EXPECT_FALSE(captcha.reports.back()) << "the owner holds a refreshed captcha as unsolved";
    EXPECT_TRUE(std::none_of(captcha.reports.begin(), captcha.reports.end(), [](bool v) { return v; }));
    EXPECT_FALSE(captcha.answer(QStringLiteral("5"))) << "the old answer belongs to the old problem";
    EXPECT_TRUE(captcha.answer(QStringLiteral("6")));
}

TEST(MathCaptcha, NamesItsControlsForWhatTheyDo) {
    // No scripted integers, so every draw is 0: the problem is 1 + 1.
    Captcha captcha({});
    EXPECT_EQ(captcha.refresh()->accessibleName(), QStringLiteral("Refresh CAPTCHA"));
    EXPECT_TRUE(captcha.refresh()->isEnabled());
    EXPECT_EQ(captcha.field()->placeholderText(), QStringLiteral("Enter answer"));
    EXPECT_EQ(captcha.field()->accessibleName(), QStringLiteral("Enter answer"));
    EXPECT_TRUE(captcha.field()->accessibleDescription().contains(QStringLiteral("arithmetic problem")));
    // The answer field has a fixed width of 200 pixels.
    EXPECT_EQ(captcha.field()->width(), 200);
}

// --- the painter -----------------------------------------------------------------------

namespace {

// The painting area used by every painter test; the image helpers below size their images from 198
// by 58 as well.
constexpr QSizeF kArea(198, 58);

// The picture, drawn 60 units inside a larger transparent image so that what reaches past
// the area stays visible.
QImage picture(const CaptchaPainter &painter, int margin = 60) {
    QImage image(QSize(198 + 2 * margin, 58 + 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(margin, margin);
    painter.paint(p, kArea);
    return image;
}

// Every draw, in order, as a letter: G gradient, L line, C circle, T glyph, P path.
class RecordingCanvas : public CaptchaCanvas {
public:
    struct Draw {
        char kind = 0;
        QColor color;
        qreal width = 0;
        QPointF from, to;
        qreal rotation = 0;
        int quads = 0;
        QList<QColor> gradient;
        qreal fontSize = 0;
    };

    static Draw draw(char kind, const QColor &color, qreal width = 0, QPointF from = {}, QPointF to = {}) {
        Draw d;
        d.kind = kind;
        d.color = color;
        d.width = width;
        d.from = from;
        d.to = to;
        return d;
    }

    void fillRect(const QRectF &, const QColor &color) override { draws.push_back(draw('F', color)); }
    void fillRectWithGradient(const QRectF &rect, QPointF from, QPointF to, const QList<QColor> &colors) override {
        Draw d = draw('G', {});
        d.from = from;
        d.to = to;
        d.gradient = colors;
        area = rect;
        draws.push_back(d);
    }
    void drawLine(QPointF from, QPointF to, const QColor &color, qreal width) override {
        draws.push_back(draw('L', color, width, from, to));
    }
    void fillCircle(QPointF centre, qreal radius, const QColor &color) override {
        draws.push_back(draw('C', color, radius, centre, centre));
    }
    void strokePath(const QPainterPath &path, const QColor &color, qreal width) override {
        Draw d = draw('P', color, width);
        for (int i = 0; i < path.elementCount(); ++i)
            d.quads += path.elementAt(i).type == QPainterPath::CurveToElement ? 1 : 0;
        draws.push_back(d);
    }
    void save() override { ++depth; }
    void restore() override { --depth; }
    void translate(QPointF offset) override { origin = offset; }
    void rotate(qreal radians) override { rotation = radians; }
    Paragraph layoutParagraph(const QString &text, const QFont &font, const QColor &color, Qt::Alignment alignment,
                              qreal maxWidth) override {
        // Every layout gets the same fixed 10 by 20 size, whatever the text and font.
        return Paragraph{text, font, color, alignment, maxWidth, QSizeF(10, 20)};
    }
    void drawParagraph(const Paragraph &paragraph, QPointF) override {
        Draw d = draw('T', paragraph.color);
        d.from = origin;
        d.rotation = rotation;
        // Converts points to pixels at 96 per inch, so an 18 pt font is recorded as 24 px.
        d.fontSize = paragraph.font.pointSizeF() * 96.0 / 72.0;
        d.width = paragraph.maxWidth;
        draws.push_back(d);
        EXPECT_EQ(depth, 2) << "each glyph inside its own save, inside the step's";
        EXPECT_TRUE(paragraph.font.bold());
    }

    std::vector<Draw> draws;
    QRectF area;
    int depth = 0;
    QPointF origin;
    qreal rotation = 0;
};

// Colour channels must fall in half-open ranges [start, start + span). Alpha is checked
// inclusively with 0.01 of slack at both ends. Example: red start 40 with span 80 accepts 40 to
// 119.
bool within(const QColor &c, int r0, int rSpan, int g0, int gSpan, int b0, int bSpan, double o0, double oSpan) {
    return c.red() >= r0 && c.red() < r0 + rSpan && c.green() >= g0 && c.green() < g0 + gSpan && c.blue() >= b0 &&
           c.blue() < b0 + bSpan && c.alphaF() >= o0 - 0.01 && c.alphaF() <= o0 + oSpan + 0.01;
}

}  // namespace

TEST(CaptchaPainter, DrawsTheLayersInOrderWithTheirCountsAndRanges) {
    for (int seed : {0, 517, 999}) {
        RecordingCanvas canvas;
        // 15, 3 and "-" make the ten-character text "15 - 3 = ?", so ten glyph draws are expected.
        const CaptchaPainter painter(15, 3, QStringLiteral("-"), seed);
        painter.paint(canvas, kArea);
        std::string kinds;
        for (const auto &d : canvas.draws)
            kinds += d.kind;
        const std::string text = "15 - 3 = ?";
        ASSERT_EQ(painter.problemText().toStdString(), text);
        EXPECT_EQ(kinds, "G" + std::string(60, 'L') + std::string(200, 'C') + std::string(15, 'P') +
                             std::string(25, 'L') + std::string(text.size(), 'T'))
            << "seed " << seed << ": the glyphs last, over the noise";
        // 311 draws in all. Checked before the loops below index draws up to that count.
        ASSERT_EQ(kinds.size(), 1 + 60 + 200 + text.size() + 15 + 25);
        // Every save is matched by a restore by the end of the paint.
        EXPECT_EQ(canvas.depth, 0);

        const auto &g = canvas.draws[0];
        EXPECT_EQ(canvas.area, QRectF(QPointF(0, 0), kArea));
        EXPECT_EQ(g.from, QPointF(0, 0));
        EXPECT_EQ(g.to, QPointF(198, 58));
        EXPECT_EQ(g.gradient, (QList<QColor>{QColor(0xB8, 0xA8, 0x9A), QColor(0xC4, 0xB5, 0xA8), QColor(0xAF, 0xA1, 0x97)}));

        // The noise keeps its kinds and draws, at 0.15 of their opacity and 0.45 of their width.
        constexpr double o = 0.15;
        std::size_t i = 1;
        for (; i <= 60; ++i) {
            const auto &d = canvas.draws[i];
            // Base widths from 1 to 4.5 scaled by 0.45, so from 0.45 up to just under 2.025.
            EXPECT_TRUE(d.width >= 0.45 && d.width < 4.5 * 0.45);
            EXPECT_TRUE(within(d.color, 40, 80, 30, 70, 20, 60, 0.5 * o, 0.5 * o));
        }
        for (; i <= 260; ++i) {
            const auto &d = canvas.draws[i];
            EXPECT_TRUE(d.width >= 0.5 * 0.45 && d.width < 3.5 * 0.45) << "radius";
            EXPECT_TRUE(within(d.color, 30, 100, 20, 90, 10, 80, 0.4 * o, 0.6 * o));
        }
        for (int k = 0; k < 15; ++k, ++i) {
            const auto &d = canvas.draws[i];
            EXPECT_EQ(d.quads, 4);
            EXPECT_TRUE(d.width >= 1.5 * 0.45 && d.width < 4.5 * 0.45);
            EXPECT_TRUE(within(d.color, 50, 70, 30, 60, 20, 50, 0.4 * o, 0.5 * o));
        }
        for (int k = 0; k < 25; ++k, ++i) {
            const auto &d = canvas.draws[i];
            const QPointF v = d.to - d.from;
            const double length = std::hypot(v.x(), v.y());
            EXPECT_TRUE(length >= 10 - 1e-9 && length < 40);
            EXPECT_GE(v.y(), 0) << "angles from 0 to 3.14159 point down";
            EXPECT_TRUE(d.width >= 0.8 * 0.45 && d.width < 2.3 * 0.45);
            EXPECT_TRUE(within(d.color, 60, 60, 40, 50, 30, 40, 0.4 * o, 0.5 * o));
        }
        for (std::size_t k = 0; k < text.size(); ++k, ++i) {
            const auto &d = canvas.draws[i];
            // Glyphs are nearly opaque, in contrast to the noise at 0.15 of its opacity.
            EXPECT_TRUE(within(d.color, 20, 50, 10, 30, 0, 20, 0.85, 0.15));
            EXPECT_TRUE(d.fontSize >= 20 - 0.01 && d.fontSize < 34 + 0.01);
            // Each glyph is laid out with a maximum width of 55.
            EXPECT_EQ(d.width, 55);
            // Glyph k sits about 15 px after the previous one, starting at 20, with up to 7 px of
            // jitter. Its baseline waves with sin(0.9k): glyph 0 is near y = 17 and glyph 3 near
            // 29 - 12 + 9·sin 2.7, about 20.9.
            EXPECT_NEAR(d.from.x(), 20 + 15.0 * k, 7.0001);
            EXPECT_NEAR(d.from.y(), 58 / 2.0 - 12 + 9 * std::sin(0.9 * k), 7.0001);
            // Each glyph is tilted by at most 0.3 radians either way.
            EXPECT_LE(std::abs(d.rotation), 0.3);
        }
    }
}

TEST(CaptchaPainter, OnePainterAlwaysDrawsTheSamePictureAndSeedsDiffer) {
    const CaptchaPainter painter(7, 8, QStringLiteral("×"), 42);
    const QImage first = picture(painter);
    // Painting twice gives equal images, so the picture depends only on the constructor's values
    // and the painter keeps no state between paints.
    EXPECT_EQ(picture(painter), first);
    EXPECT_TRUE(painter.shouldRepaint(painter));
    EXPECT_NE(picture(CaptchaPainter(7, 8, QStringLiteral("×"), 43)), first);
    EXPECT_NE(picture(CaptchaPainter(7, 9, QStringLiteral("×"), 42)), first) << "the glyphs follow the problem";
}

TEST(CaptchaPainter, NothingIsDrawnOutsideTheArea) {
    for (int seed : {3, 250, 998}) {
        // The image is 318 by 178 with the area at (60, 60); any pixel outside it with nonzero
        // alpha counts as drawn outside.
        const QImage image = picture(CaptchaPainter(20, 20, QStringLiteral("+"), seed));
        const QRect area(60, 60, 198, 58);
        int outside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!area.contains(x, y) && qAlpha(image.pixel(x, y)) > 0)
                    ++outside;
        EXPECT_EQ(outside, 0) << "seed " << seed << ": strokes and glyphs near an edge are cut at the frame";
    }
}

namespace {

// The real canvas, drawing only some of the layers: the noise, or one glyph in solid black
// (the glyph's ink, to find its pixels by).
class LayerCanvas : public tremolark::QPainterCaptchaCanvas {
public:
    // -1 never equals a glyph index, which starts at 0, so in noise mode no glyph is drawn. In
    // glyph mode every noise call is dropped.
    static constexpr int kNoise = -1;
    LayerCanvas(QPainter &painter, int layer) : QPainterCaptchaCanvas(painter), m_layer(layer) {}

    void fillRectWithGradient(const QRectF &rect, QPointF from, QPointF to, const QList<QColor> &colors) override {
        if (m_layer == kNoise)
            QPainterCaptchaCanvas::fillRectWithGradient(rect, from, to, colors);
    }
    void drawLine(QPointF from, QPointF to, const QColor &color, qreal width) override {
        if (m_layer == kNoise)
            QPainterCaptchaCanvas::drawLine(from, to, color, width);
    }
    void fillCircle(QPointF centre, qreal radius, const QColor &color) override {
        if (m_layer == kNoise)
            QPainterCaptchaCanvas::fillCircle(centre, radius, color);
    }
    void strokePath(const QPainterPath &path, const QColor &color, qreal width) override {
        if (m_layer == kNoise)
            QPainterCaptchaCanvas::strokePath(path, color, width);
    }
    void drawParagraph(const Paragraph &paragraph, QPointF topLeft) override {
        // The counter advances on every paragraph, spaces and '=' included, so index g matches the
        // character's position in problemText.
        if (m_glyph++ != m_layer)
            return;
        Paragraph ink = paragraph;
        // Opaque black ink makes fully covered pixels reach alpha 255, which picks out the glyph's
        // solid interior over its antialiased edges.
        ink.color = Qt::black;
        QPainterCaptchaCanvas::drawParagraph(ink, topLeft);
    }

private:
    int m_layer;
    int m_glyph = 0;
};

QImage layer(const CaptchaPainter &painter, int which) {
    QImage image(198, 58, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LayerCanvas canvas(p, which);
    painter.paint(canvas, kArea);
    return image;
}

// Standard sRGB relative luminance: each channel is linearised, then weighted. White gives 1 and
// black gives 0.
double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// Ratio of the lighter luminance plus 0.05 to the darker plus 0.05, from 1 up to 21 for black on
// white.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Each digit and the operator must stand out from the noise it is drawn over: the median
// contrast of its ink against the same pixels without it is the figure for large text.
TEST(CaptchaPainter, EveryGlyphStandsOutFromTheNoiseUnderIt) {
    // Applies the application theme first, so the glyphs are measured in the font the application
    // itself uses.
    tremolark::AppTheme::applyToApplication();  // the glyphs in the application's own face
    const std::tuple<int, int, const char *> problems[] = {{18, 7, "-"}, {20, 19, "+"}, {8, 9, "×"}};
    double worst = std::numeric_limits<double>::infinity();
    std::string worstCase;
    for (const auto &[a, b, op] : problems) {
        // Seeds 0, 25, …, 975: forty pictures for each of the three problems.
        for (int seed = 0; seed < 1000; seed += 25) {
            const CaptchaPainter painter(a, b, QString::fromUtf8(op), seed);
            const QImage whole = picture(painter, 0);
            const QImage under = layer(painter, LayerCanvas::kNoise);
            const QString text = painter.problemText();
            for (int g = 0; g < text.size(); ++g) {
                // Only digits and the operator are judged; spaces, '=' and '?' are skipped.
                if (text[g] == QLatin1Char(' ') || text[g] == QLatin1Char('?') || text[g] == QLatin1Char('='))
                    continue;
                const QImage ink = layer(painter, g);
                std::vector<double> figures;
                for (int y = 0; y < ink.height(); ++y)
                    for (int x = 0; x < ink.width(); ++x)
                        if (qAlpha(ink.pixel(x, y)) == 255)
                            figures.push_back(contrast(whole.pixel(x, y), under.pixel(x, y)));
                // A glyph must cover at least four solid pixels, or there is no meaningful median.
                ASSERT_GE(figures.size(), 4u) << "glyph " << g << " shows";
                // Partial sort to find the median; with an even count this takes the upper middle
                // value.
                std::nth_element(figures.begin(), figures.begin() + figures.size() / 2, figures.end());
                const double median = figures[figures.size() / 2];
                // Keeps the lowest median over all glyphs, seeds and problems, and names it in the
                // failure message.
                if (median < worst) {
                    worst = median;
                    worstCase = text.toStdString() + " seed " + std::to_string(seed) + " glyph " + std::to_string(g);
                }
            }
        }
    }
    EXPECT_GE(worst, 3.0) << "lowest median contrast, in " << worstCase;
}

namespace {

// The real canvas, except that its `failAt`-th line fails.
class FailingCanvas : public tremolark::QPainterCaptchaCanvas {
public:
    // Lines are counted from 1. A failAt of -1 is never reached, so only the layout failure can
    // fire.
    FailingCanvas(QPainter &painter, int failAt) : QPainterCaptchaCanvas(painter), m_failAt(failAt) {}
    void drawLine(QPointF from, QPointF to, const QColor &color, qreal width) override {
        if (++m_lines == m_failAt)
            throw std::runtime_error("canvas lost");
        QPainterCaptchaCanvas::drawLine(from, to, color, width);
    }
    Paragraph layoutParagraph(const QString &text, const QFont &font, const QColor &color, Qt::Alignment alignment,
                              qreal maxWidth) override {
        // Only one-character layouts throw, so laying out single glyphs fails while a layout of
        // the whole problem text still succeeds.
        if (m_failLayout && text.size() == 1)
            throw std::runtime_error("no layout");
        return QPainterCaptchaCanvas::layoutParagraph(text, font, color, alignment, maxWidth);
    }
    bool m_failLayout = false;

private:
    int m_failAt;
    int m_lines = 0;
};

}  // namespace

TEST(CaptchaPainter, AFailedStepLeavesTheGreyPictureWithTheProblemCentred) {
    // One pass throws at the 30th line, inside the first layer of noise lines; the other throws
    // when a glyph is laid out. paint must get past either throw and leave the plain picture.
    for (bool failLayout : {false, true}) {
        QImage image(198, 58, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            FailingCanvas canvas(p, failLayout ? -1 : 30);
            canvas.m_failLayout = failLayout;
            CaptchaPainter(12, 4, QStringLiteral("+"), 7).paint(canvas, kArea);
        }
        // Both opposite corners are flat 0xEE grey, so the background fills the whole area.
        EXPECT_EQ(image.pixel(0, 0), qRgb(0xEE, 0xEE, 0xEE)) << failLayout;
        EXPECT_EQ(image.pixel(197, 57), qRgb(0xEE, 0xEE, 0xEE));
        // The text in dark brown, its ink centred in the area.
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Dark brown pixels of the text grow the ink rectangle by union.
                if (c.red() < 0x90 && c.green() < 0x60 && c.blue() < 0x40)
                    ink |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(ink.isEmpty()) << "the problem text is drawn";
        EXPECT_GT(ink.width(), 60) << "the whole problem, not one glyph";
        // The area's centre is (99, 29); the ink box may be off by 4 px across and 5 px down.
        EXPECT_NEAR(ink.center().x(), 99, 4);
        EXPECT_NEAR(ink.center().y(), 29, 5);
        // Nothing of the noisy picture is left.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                EXPECT_NE(image.pixel(x, y), qRgb(0xB8, 0xA8, 0x9A)) << x << "," << y;
    }
}

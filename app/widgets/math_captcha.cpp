/*
 * Shows an arithmetic problem as a noisy picture, reads the typed answer and reports whether it
 * matches after every change. MathCaptcha draws the numbers from its random source and hands them,
 * with a fresh seed, to CaptchaPainter through CaptchaPicture. Each edit of the answer field is
 * validated again, and the result drives the AnswerIndicator's mark, a style property on the field
 * and the onValidated callback. CaptchaPainter draws through the CaptchaCanvas interface, backed
 * here by QPainterCaptchaCanvas, and falls back to plain text when any step throws. parseInteger
 * decides what counts as a number.
 */
#include "widgets/math_captcha.h"

#include "utils/app_theme.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QEvent>
#include <QPainterPath>
#include <QPaintEvent>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tremolark {
namespace {

// The picture's frame; the drawing stays inside it.
constexpr int kFrameWidth = 200;
constexpr int kFrameHeight = 60;

// Fills the frame and the fallback picture. Inside the border, the painter's gradient normally
// covers it.
const QColor kFrameFill = QColor::fromRgb(0xEE, 0xEE, 0xEE);
const QColor kBrown = QColor::fromRgb(0x5D, 0x2F, 0x0F);
// Fill colours for the answer mark: kCorrect behind the tick, kWrong behind the cross.
const QColor kCorrect = QColor::fromRgb(0x2E, 0x7D, 0x32);
const QColor kWrong = QColor::fromRgb(0xC6, 0x28, 0x28);

// Holds the factory that MathCaptcha's constructor consults when no random source is passed. It is
// empty until setRandomFactory sets it, and it is shared by every captcha built after that.
MathCaptcha::RandomFactory &randomFactory() {
    static MathCaptcha::RandomFactory factory;
    return factory;
}

QColor rgbo(int red, int green, int blue, double opacity) {
    QColor c(red, green, blue);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// The application's default family at a size in logical units, which may be fractional:
// the point size that gives it on a 96-dpi canvas (logical units are 1/96 inch).
QFont glyphFont(double logicalSize, QFont::Weight weight) {
    // For example, 24 logical units gives 18 points, which is 24 pixels at 96 dpi.
    QFont font;
    font.setWeight(weight);
    font.setPointSizeF(logicalSize * 72.0 / 96.0);
    return font;
}

// A canvas step that could not be carried out.
struct PaintFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// --- generators ---------------------------------------------------------------------------

DefaultRandom::DefaultRandom() : m_engine(std::random_device{}()) {}
// A fixed seed gives the same sequence every time. CaptchaPainter relies on this to redraw the
// same picture from the same seed.
DefaultRandom::DefaultRandom(std::uint64_t seed) : m_engine(seed) {}

int DefaultRandom::nextInt(int bound) {
    if (bound <= 0)
        throw std::invalid_argument("bound must be positive");
    // Uniform over 0 to bound − 1, so nextInt(20) gives 0 to 19.
    return std::uniform_int_distribution<int>(0, bound - 1)(m_engine);
}

double DefaultRandom::nextDouble() {
    // The top 53 bits: every value a double holds in [0, 1) at even spacing, never 1.
    return static_cast<double>(m_engine() >> 11) * 0x1.0p-53;
}

// --- canvas ------------------------------------------------------------------------------

void QPainterCaptchaCanvas::fillRect(const QRectF &rect, const QColor &color) { m_painter.fillRect(rect, color); }

void QPainterCaptchaCanvas::fillRectWithGradient(const QRectF &rect, QPointF from, QPointF to,
                                                 const QList<QColor> &colors) {
    QLinearGradient gradient(from, to);
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.setColorAt(colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]);
    m_painter.fillRect(rect, gradient);
}

void QPainterCaptchaCanvas::drawLine(QPointF from, QPointF to, const QColor &color, qreal width) {
    m_painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawLine(from, to);
}

void QPainterCaptchaCanvas::fillCircle(QPointF centre, qreal radius, const QColor &color) {
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(color);
    m_painter.drawEllipse(centre, radius, radius);
}

void QPainterCaptchaCanvas::strokePath(const QPainterPath &path, const QColor &color, qreal width) {
    m_painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPath(path);
}

void QPainterCaptchaCanvas::save() { m_painter.save(); }
void QPainterCaptchaCanvas::restore() { m_painter.restore(); }
void QPainterCaptchaCanvas::translate(QPointF offset) { m_painter.translate(offset); }
// The canvas takes radians and QPainter takes degrees, so 0.3 rad becomes about 17.2°.
void QPainterCaptchaCanvas::rotate(qreal radians) { m_painter.rotate(radians * 180.0 / M_PI); }

namespace {

// Lays `text` out as lines no wider than `maxWidth`; the layout's origin is its top left.
qreal layOut(QTextLayout &layout, Qt::Alignment alignment, qreal maxWidth, qreal *width) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    qreal widest = 0;
    // Each line gets the full width and sits right below the previous one. The returned height is
    // the sum of the line heights, and *width is the widest line's natural width, not maxWidth.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Non-empty text with no lines means the layout failed. Empty text gives zero lines and a
    // height of 0 without failing.
    if (layout.lineCount() == 0 && !layout.text().isEmpty())
        throw PaintFailure("the text could not be laid out");
    if (width)
        *width = widest;
    return height;
}

}  // namespace

CaptchaCanvas::Paragraph QPainterCaptchaCanvas::layoutParagraph(const QString &text, const QFont &font,
                                                                 const QColor &color, Qt::Alignment alignment,
                                                                 qreal maxWidth) {
    // Rejects NaN, infinite, zero and negative widths before any layout is done, so a fallback
    // into an area with no width throws here.
    if (!std::isfinite(maxWidth) || maxWidth <= 0)
        throw PaintFailure("no width to lay the text out in");
    // Laid out for the painter's own device, so the measured size matches what drawParagraph will
    // draw.
    QTextLayout layout(text, font, m_painter.device());
    qreal width = 0;
    const qreal height = layOut(layout, alignment, maxWidth, &width);
    return Paragraph{text, font, color, alignment, maxWidth, QSizeF(width, height)};
}

void QPainterCaptchaCanvas::drawParagraph(const Paragraph &paragraph, QPointF topLeft) {
    // Paragraph does not keep the layout, so it is rebuilt from the same text, font, alignment and
    // width, which gives the same lines as in layoutParagraph.
    QTextLayout layout(paragraph.text, paragraph.font, m_painter.device());
    layOut(layout, paragraph.alignment, paragraph.maxWidth, nullptr);
    m_painter.setPen(paragraph.color);
    layout.draw(&m_painter, topLeft);
}

// --- painter -----------------------------------------------------------------------------

CaptchaPainter::CaptchaPainter(int num1, int num2, QString operation, int seed)
    : num1(num1), num2(num2), operation(std::move(operation)), seed(seed) {}

// For example, 7, "×" and 3 give "7 × 3 = ?". The glyph loop draws each character of this string,
// spaces included.
QString CaptchaPainter::problemText() const {
    return QString::number(num1) + QLatin1Char(' ') + operation + QLatin1Char(' ') + QString::number(num2) +
           QStringLiteral(" = ?");
}

// Always true, so CaptchaPicture replaces its painter and repaints on every call to setPainter.
bool CaptchaPainter::shouldRepaint(const CaptchaPainter &) const { return true; }

void CaptchaPainter::paint(QPainter &painter, QSizeF size) const {
    QPainterCaptchaCanvas canvas(painter);
    // save and restore return the caller's painter to its clip and render hints once drawing is
    // done.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Nothing leaves the frame: a stroke or a large glyph near an edge is cut there.
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    paint(canvas, size);
    painter.restore();
}

namespace {

// How much of its drawn opacity and width the noise keeps. The noise is drawn in full and
// the glyphs over it, so at full strength it would bury them: these keep it a texture that
// the digits and the operator stand out from.
constexpr double kNoiseOpacity = 0.15;
// For example, a line drawn at opacity 1.0 and width 4.5 comes out at opacity 0.15 and a width of
// about 2.0.
constexpr double kNoiseWidth = 0.45;

QColor noise(int red, int green, int blue, double opacity) { return rgbo(red, green, blue, opacity * kNoiseOpacity); }

struct NoiseLine {
    QPointF from, to;
    QColor color;
    double width;
};

// One character of the problem with everything needed to draw it. It is computed at its place in
// the random sequence, before the curves and dashes, but drawn after them.
struct Glyph {
    QString text;
    QFont font;
    QColor color;
    QPointF at;
    double rotation;
};

}  // namespace

void CaptchaPainter::paint(CaptchaCanvas &canvas, QSizeF size) const {
    // Seeded from the painter's seed, so repainting the same painter draws the same picture. Every
    // value below comes from this one sequence, so changing the order or the count of draws
    // changes the whole picture.
    DefaultRandom random(static_cast<std::uint64_t>(seed));
    const auto u = [&random] { return random.nextDouble(); };
    const auto n = [&random](int k) { return random.nextInt(k); };
    const qreal w = size.width();
    const qreal h = size.height();
    int depth = 0;  // saves not yet restored, so a failure leaves the canvas as it found it

    try {
        // A zero, negative or non-finite size goes straight to the fallback.
        if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
            throw PaintFailure("no area to paint in");

        canvas.fillRectWithGradient(QRectF(0, 0, w, h), QPointF(0, 0), QPointF(w, h),
                                    {QColor::fromRgba(0xFFB8A89A), QColor::fromRgba(0xFFC4B5A8),
                                     QColor::fromRgba(0xFFAFA197)});

        // Every layer takes its draws in the same order as ever; only the glyphs are drawn
        // after the noise rather than between its layers.
        for (int i = 0; i < 60; ++i) {
            // 60 straight lines across the whole area, 1 to 4.5 wide before kNoiseWidth is
            // applied.
            const double width = 1.0 + 3.5 * u();
            const int red = 40 + n(80), green = 30 + n(70), blue = 20 + n(60);
            const double opacity = 0.5 + 0.5 * u();
            const double x1 = u() * w, y1 = u() * h, x2 = u() * w, y2 = u() * h;
            canvas.drawLine(QPointF(x1, y1), QPointF(x2, y2), noise(red, green, blue, opacity), width * kNoiseWidth);
        }

        // 200 dots with radii from 0.5 to 3.5 before kNoiseWidth is applied.
        for (int i = 0; i < 200; ++i) {
            const int red = 30 + n(100), green = 20 + n(90), blue = 10 + n(80);
            const double opacity = 0.4 + 0.6 * u();
            const double x = u() * w, y = u() * h;
            const double radius = 0.5 + 3 * u();
            canvas.fillCircle(QPointF(x, y), radius * kNoiseWidth, noise(red, green, blue, opacity));
        }

        const QString text = problemText();
        std::vector<Glyph> glyphs;
        glyphs.reserve(static_cast<std::size_t>(text.size()));
        // One glyph per character, spaces included. For example, i = 3 with h = 58 gives x = 65 ±
        // 7 and y = 17 + 9·sin 2.7 ± 7, which is about 20.9 ± 7. Fonts range from 20 to 34 logical
        // units, and rotation stays within ±0.3 rad.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const int red = 20 + n(50), green = 10 + n(30), blue = n(20);
            // Nearly opaque: a glyph at 0.6 of the dark brown over the light ground reads at
            // little more than 3:1 even without noise.
            const double opacity = 0.85 + 0.15 * u();
            const QFont font = glyphFont(20 + 14 * u(), QFont::Bold);
            const double x = 20 + 15.0 * double(i) + 14 * u() - 7;
            const double y = h / 2 - 12 + 9 * std::sin(0.9 * double(i)) + 14 * u() - 7;
            const double rotation = (u() - 0.5) * 0.6;
            glyphs.push_back({text.mid(i, 1), font, rgbo(red, green, blue, opacity), QPointF(x, y), rotation});
        }

        // 15 curves, each made of four quadratic segments between random points of the area.
        for (int i = 0; i < 15; ++i) {
            const double width = 1.5 + 3 * u();
            const int red = 50 + n(70), green = 30 + n(60), blue = 20 + n(50);
            const double opacity = 0.4 + 0.5 * u();
            QPainterPath path;
            const double startX = u() * w, startY = u() * h;
            path.moveTo(startX, startY);
            for (int segment = 0; segment < 4; ++segment) {
                const double endX = u() * w, endY = u() * h;
                const double controlX = u() * w, controlY = u() * h;
                path.quadTo(controlX, controlY, endX, endY);
            }
            canvas.strokePath(path, noise(red, green, blue, opacity), width * kNoiseWidth);
        }

        // 25 dashes, 10 to 40 long. Their angle lies between 0 and about π, so each one runs level
        // or downwards from its start.
        for (int i = 0; i < 25; ++i) {
            const double width = 0.8 + 1.5 * u();
            const int red = 60 + n(60), green = 40 + n(50), blue = 30 + n(40);
            const double opacity = 0.4 + 0.5 * u();
            const double x = u() * w, y = u() * h;
            const double length = 10 + 30 * u();
            const double angle = 3.14159 * u();
            canvas.drawLine(QPointF(x, y), QPointF(x + length * std::cos(angle), y + length * std::sin(angle)),
                            noise(red, green, blue, opacity), width * kNoiseWidth);
        }

        // depth counts each save, so the catch can undo the ones that a throw left open.
        canvas.save();
        ++depth;
        for (const Glyph &glyph : glyphs) {
            const CaptchaCanvas::Paragraph paragraph =
                canvas.layoutParagraph(glyph.text, glyph.font, glyph.color, Qt::AlignLeft, 55);
            canvas.save();
            ++depth;
            // Each glyph is laid out at the origin and then moved and turned by the canvas
            // transform, so the rotation pivots on the glyph's top left.
            canvas.translate(glyph.at);
            canvas.rotate(glyph.rotation);
            canvas.drawParagraph(paragraph, QPointF(0, 0));
            canvas.restore();
            --depth;
        }
        canvas.restore();
        --depth;
    } catch (...) {
        // Restores the saves that were still open, then draws the plain version. A throw from
        // there is swallowed.
        try {
            for (; depth > 0; --depth)
                canvas.restore();
            paintFallback(canvas, size);
        } catch (...) {
            // Nothing more can be drawn; an empty area is better than a paint event that throws.
        }
    }
}

void CaptchaPainter::paintFallback(CaptchaCanvas &canvas, QSizeF size) const {
    const qreal w = size.width();
    const qreal h = size.height();
    canvas.fillRect(QRectF(0, 0, w, h), kFrameFill);
    const CaptchaCanvas::Paragraph paragraph =
        canvas.layoutParagraph(problemText(), glyphFont(24, QFont::Bold), kBrown, Qt::AlignHCenter, w);
    canvas.drawParagraph(paragraph, QPointF(0, (h - paragraph.size.height()) / 2));
}

// --- integer syntax ----------------------------------------------------------------------

std::optional<std::int64_t> parseInteger(const QString &input) {
    // Leading and trailing whitespace is ignored, and one sign is allowed.
    const QString text = input.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // A 0x or 0X prefix counts only when a digit can follow it. "0x" alone is read as decimal and
    // fails on the x, while "0x1F" gives 31.
    const bool hex = text.size() - i > 2 && text[i] == QLatin1Char('0') &&
                     (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'));
    if (hex)
        i += 2;
    // Empty input, a lone sign or a lone prefix gives no value.
    if (i >= text.size())
        return std::nullopt;

    const std::uint64_t base = hex ? 16 : 10;
    // Decimal: the magnitude of the most negative signed 64-bit value at the most.
    // Hexadecimal: 64 bits, read as a two's-complement value.
    const std::uint64_t limit = hex ? std::numeric_limits<std::uint64_t>::max()
                                    : std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    // For example, "-9223372036854775808" reaches the raised limit and becomes the smallest int64.
    // "9223372036854775808" exceeds the limit and gives nullopt, and "0xFFFFFFFFFFFFFFFF" gives
    // −1.
    std::uint64_t magnitude = 0;
    // Any character that is not a digit of the base, including a space inside the number, gives
    // nullopt.
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        std::uint64_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = 10 + (c - u'a');
        else if (hex && c >= u'A' && c <= u'F')
            digit = 10 + (c - u'A');
        else
            return std::nullopt;
        // Checks before multiplying, so magnitude never wraps: a step is allowed only if magnitude
        // × base + digit ≤ limit.
        if (magnitude > (limit - digit) / base)
            return std::nullopt;
        magnitude = magnitude * base + digit;
    }
    // Two's-complement negation: for "-0x1", a magnitude of 1 becomes all ones, which is −1.
    const std::uint64_t bits = negative ? ~magnitude + 1 : magnitude;
    return static_cast<std::int64_t>(bits);
}

// --- widget ------------------------------------------------------------------------------

// The framed picture.
class CaptchaPicture : public QWidget {
public:
    // Fixed at the frame size. It cannot take focus, so Tab passes it by.
    explicit CaptchaPicture(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("captchaPicture"));
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QStringLiteral("Arithmetic problem"));
        setAccessibleDescription(QStringLiteral("A picture of the problem whose result goes into the answer field"));
        setFixedSize(kFrameWidth, kFrameHeight);
    }

    void setPainter(CaptchaPainter painter) {
        // Because shouldRepaint always returns true, each call stores the new painter and
        // schedules a repaint.
        if (!m_painter || painter.shouldRepaint(*m_painter)) {
            m_painter.emplace(std::move(painter));
            update();
        }
    }
    const std::optional<CaptchaPainter> &painter() const { return m_painter; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so that the 1-pixel border falls on whole pixels.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1));
        painter.setBrush(kFrameFill);
        painter.drawRoundedRect(box, 8, 8);
        if (!m_painter)
            return;
        // The area inside the border, which the painter clips its drawing to.
        painter.translate(1, 1);
        // The inside is 198 × 58, one pixel of border off each side.
        m_painter->paint(painter, QSizeF(kFrameWidth - 2, kFrameHeight - 2));
    }

private:
    std::optional<CaptchaPainter> m_painter;
};

// The mark at the end of the answer field: a green tick or a red cross in a filled circle.
class AnswerIndicator : public QWidget {
public:
    explicit AnswerIndicator(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("captchaIndicator"));
        // Transparent to the mouse, so clicks on it reach the line edit underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(20, 20);
    }

    void setCorrect(bool correct) {
        m_correct = correct;
        setAccessibleName(correct ? QStringLiteral("Correct answer") : QStringLiteral("Wrong answer"));
        update();
    }
    bool correct() const { return m_correct; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1-pixel inset keeps the antialiased edge inside the 20 × 20 widget.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_correct ? kCorrect : kWrong);
        painter.drawEllipse(r);
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = r.center();
        // The shape's offsets are fractions of the radius s. At 20 pixels the circle is 18 wide
        // and s = 9, so the arms of the cross reach 3.24 from the centre.
        const qreal s = r.width() / 2;
        if (m_correct) {
            const QPointF tick[] = {c + QPointF(-0.45 * s, 0.02 * s), c + QPointF(-0.12 * s, 0.35 * s),
                                    c + QPointF(0.48 * s, -0.3 * s)};
            painter.drawPolyline(tick, 3);
        } else {
            const qreal d = 0.36 * s;
            painter.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
            painter.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
        }
    }

private:
    bool m_correct = false;
};

// Affects only captchas constructed afterwards; existing ones keep their source.
void MathCaptcha::setRandomFactory(RandomFactory factory) { randomFactory() = std::move(factory); }

// The random source is chosen in this order: the one passed in, then the factory's product, then a
// DefaultRandom. The check below catches a factory that returns null. The indicator is a child of
// the line edit, so it moves with the field.
MathCaptcha::MathCaptcha(std::function<void(bool)> onValidated, QWidget *parent, std::unique_ptr<RandomSource> random)
    : QWidget(parent), onValidated(std::move(onValidated)), _answerController(new QLineEdit(this)),
      _random(random ? std::move(random)
                     : (randomFactory() ? randomFactory()() : std::make_unique<DefaultRandom>())),
      m_picture(new CaptchaPicture(this)), m_refresh(new QToolButton(this)),
      m_indicator(new AnswerIndicator(_answerController)) {
    if (!_random)
        _random = std::make_unique<DefaultRandom>();
    setObjectName(QStringLiteral("mathCaptcha"));

    m_refresh->setObjectName(QStringLiteral("captchaRefreshButton"));
    m_refresh->setIcon(icons::refresh(kBrown));
    m_refresh->setIconSize(QSize(24, 24));
    m_refresh->setAutoRaise(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setToolTip(QStringLiteral("Refresh CAPTCHA"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh CAPTCHA"));

    _answerController->setObjectName(QStringLiteral("captchaAnswerField"));
    _answerController->setFixedWidth(kFrameWidth);
    _answerController->setPlaceholderText(QStringLiteral("Enter answer"));
    _answerController->setAccessibleName(QStringLiteral("Enter answer"));
    _answerController->setAccessibleDescription(
        QStringLiteral("The result of the arithmetic problem shown in the picture above"));
    _answerController->setInputMethodHints(Qt::ImhPreferNumbers);
    // The right margin keeps typed text clear of the 20-pixel indicator, which the event filter
    // places 8 pixels from the field's right edge.
    _answerController->setTextMargins(0, 0, 26, 0);
    _answerController->setStyleSheet(AppTheme::captchaAnswerStyle());
    m_indicator->hide();

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);
    row->addWidget(m_picture);
    row->addWidget(m_refresh);
    row->addStretch(1);

    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->addStretch(1);
    fieldRow->addWidget(_answerController);
    // Keeps the field under the frame, not under frame and button.
    fieldRow->addSpacing(m_refresh->sizeHint().width() + row->spacing());
    fieldRow->addStretch(1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    column->addLayout(row);
    column->addLayout(fieldRow);

    // Lets eventFilter move the indicator whenever the field moves or is resized.
    _answerController->installEventFilter(this);
    QWidget::setTabOrder(m_refresh, _answerController);

    _generateCaptcha();
    // Every change of the editing value: text, cursor and selection. Nothing is reported yet.
    connect(_answerController, &QLineEdit::textChanged, this, &MathCaptcha::_validateAnswer);
    connect(_answerController, &QLineEdit::cursorPositionChanged, this, &MathCaptcha::_validateAnswer);
    connect(_answerController, &QLineEdit::selectionChanged, this, &MathCaptcha::_validateAnswer);
    connect(m_refresh, &QToolButton::clicked, this, &MathCaptcha::_refreshCaptcha);
    // Hands the first problem to the picture and sets the indicator and the verdict property from
    // the empty field.
    build();
}

MathCaptcha::~MathCaptcha() {
    // The field's last signals must not reach a half-destroyed captcha.
    disconnect(_answerController, nullptr, this, nullptr);
}

void MathCaptcha::setOnValidated(std::function<void(bool)> callback) { onValidated = std::move(callback); }

// Both numbers are 1 to 20, and the operation index, 0 to 2, picks +, - or ×. For example, 4 - 9
// is swapped to 9 - 4 with answer 5, so a difference never goes below 0. For ×, both numbers are
// drawn again from 1 to 10, so products stay at 100 or less; the first two draws are still used
// up.
void MathCaptcha::_generateCaptcha() {
    _num1 = 1 + _random->nextInt(20);
    _num2 = 1 + _random->nextInt(20);
    static const QString operations[] = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("×")};
    _operation = operations[_random->nextInt(3)];
    if (_operation == QLatin1String("+")) {
        _correctAnswer = _num1 + _num2;
    } else if (_operation == QLatin1String("-")) {
        if (_num1 < _num2)
            std::swap(_num1, _num2);
        _correctAnswer = _num1 - _num2;
    } else {
        _num1 = 1 + _random->nextInt(10);
        _num2 = 1 + _random->nextInt(10);
        _correctAnswer = _num1 * _num2;
    }
}

// Runs on every change of text, cursor or selection, so one keystroke can report several times
// with the same verdict. Text that parseInteger rejects, empty text included, counts as wrong.
// With an answer of 12, both "0xC" and " +12 " are correct.
void MathCaptcha::_validateAnswer() {
    const std::optional<std::int64_t> value = parseInteger(_answerController->text());
    const bool verdict = value && *value == _correctAnswer;
    _isCorrect = verdict;
    if (!m_deferBuild)
        build();
    report(verdict);
}

void MathCaptcha::_refreshCaptcha() {
    // One state change with one rebuild; clearing the field reports like any edit.
    m_deferBuild = true;
    _answerController->clear();
    m_deferBuild = false;
    // clear() has already reported false through _validateAnswer, since empty text never matches,
    // but it skipped build. The new problem, the verdict and the picture are therefore set up
    // once, here.
    _generateCaptcha();
    _isCorrect = false;
    build();
    report(false);
}

void MathCaptcha::report(bool verdict) {
    // Nothing happens when no callback is set.
    if (onValidated)
        onValidated(verdict);
}

// Same order as the setTabOrder call in the constructor.
QList<QWidget *> MathCaptcha::tabStops() const { return {m_refresh, _answerController}; }

void MathCaptcha::build() {
    // Each build takes a new seed from the shared source, so the noise and the placement of the
    // glyphs change on every call, not only when the problem changes.
    m_picture->setPainter(CaptchaPainter(_num1, _num2, _operation, _random->nextInt(1000)));
    // The mark is shown only once something has been typed.
    m_indicator->setVisible(!_answerController->text().isEmpty());
    m_indicator->setCorrect(_isCorrect);
    const QString verdict = _isCorrect ? QStringLiteral("correct") : QStringLiteral("wrong");
    // Compared first so the style is re-polished only when the verdict flips, not on every
    // keystroke. Qt does not re-apply a style sheet's property selectors by itself.
    if (_answerController->property("verdict").toString() != verdict) {
        _answerController->setProperty("verdict", verdict);
        // The focus outline's colour follows the verdict.
        _answerController->style()->unpolish(_answerController);
        _answerController->style()->polish(_answerController);
    }
}

bool MathCaptcha::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        // For example, a field 200 wide and 36 high puts the 20 × 20 mark at (172, 8).
        if (watched == _answerController)
            m_indicator->move(_answerController->width() - m_indicator->width() - 8,
                              (_answerController->height() - m_indicator->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tremolark

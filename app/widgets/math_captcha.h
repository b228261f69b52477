#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>

class QLineEdit;
class QPainter;
class QPainterPath;
class QToolButton;

namespace tremolark {

// The uniform draws the captcha needs. Replaceable so that a test can know the problem.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform in [0, bound); bound > 0.
    virtual int nextInt(int bound) = 0;
    // Uniform in [0, 1).
    virtual double nextDouble() = 0;
};

// A Mersenne Twister, seeded from the system's entropy source or with a given seed (the
// same seed gives the same sequence).
class DefaultRandom : public RandomSource {
public:
    DefaultRandom();
    explicit DefaultRandom(std::uint64_t seed);
    int nextInt(int bound) override;
    double nextDouble() override;

private:
    std::mt19937_64 m_engine;
};

// What the captcha painter draws with. The QPainter form is the real one; a test may wrap
// it to see the draws or to make one of them fail.
class CaptchaCanvas {
public:
    // A laid-out paragraph of one styled text.
    struct Paragraph {
        QString text;
        QFont font;
        QColor color;
        Qt::Alignment alignment = Qt::AlignLeft;
        qreal maxWidth = 0;
        QSizeF size;  // as laid out
    };

    virtual ~CaptchaCanvas() = default;
    virtual void fillRect(const QRectF &rect, const QColor &color) = 0;
    // A linear gradient from `from` to `to` through the colours, evenly spaced.
    virtual void fillRectWithGradient(const QRectF &rect, QPointF from, QPointF to, const QList<QColor> &colors) = 0;
    virtual void drawLine(QPointF from, QPointF to, const QColor &color, qreal width) = 0;
    virtual void fillCircle(QPointF centre, qreal radius, const QColor &color) = 0;
    virtual void strokePath(const QPainterPath &path, const QColor &color, qreal width) = 0;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(QPointF offset) = 0;
    virtual void rotate(qreal radians) = 0;
    // Lays the text out under `maxWidth`; throws when it cannot be laid out.
    virtual Paragraph layoutParagraph(const QString &text, const QFont &font, const QColor &color,
                                      Qt::Alignment alignment, qreal maxWidth) = 0;
    virtual void drawParagraph(const Paragraph &paragraph, QPointF topLeft) = 0;
};

class QPainterCaptchaCanvas : public CaptchaCanvas {
public:
    explicit QPainterCaptchaCanvas(QPainter &painter) : m_painter(painter) {}
    void fillRect(const QRectF &rect, const QColor &color) override;
    void fillRectWithGradient(const QRectF &rect, QPointF from, QPointF to, const QList<QColor> &colors) override;
    void drawLine(QPointF from, QPointF to, const QColor &color, qreal width) override;
    void fillCircle(QPointF centre, qreal radius, const QColor &color) override;
    void strokePath(const QPainterPath &path, const QColor &color, qreal width) override;
    void save() override;
    void restore() override;
    void translate(QPointF offset) override;
    void rotate(qreal radians) override;
    Paragraph layoutParagraph(const QString &text, const QFont &font, const QColor &color, Qt::Alignment alignment,
                              qreal maxWidth) override;
    void drawParagraph(const Paragraph &paragraph, QPointF topLeft) override;

private:
    QPainter &m_painter;
};

// Draws a problem as a noisy, distorted picture. The same painter always draws the same
// picture: its generator is seeded with `seed` at every paint.
class CaptchaPainter {
public:
    CaptchaPainter(int num1, int num2, QString operation, int seed);

    // Draws into the area from (0, 0) to `size`: the noise, then the glyphs over it. The
    // QPainter form clips the drawing to the area.
    void paint(CaptchaCanvas &canvas, QSizeF size) const;
    void paint(QPainter &painter, QSizeF size) const;
    // Every newly made painter repaints.
    bool shouldRepaint(const CaptchaPainter &oldPainter) const;

    // "15 - 3 = ?"
    QString problemText() const;

    const int num1;
    const int num2;
    const QString operation;
    const int seed;

private:
    void paintFallback(CaptchaCanvas &canvas, QSizeF size) const;
};

// Reads the answer field's text as a whole integer: blanks around it ignored, an optional
// sign, then decimal digits or 0x and hexadecimal digits. A decimal beyond signed 64 bits,
// and anything else, is none.
std::optional<std::int64_t> parseInteger(const QString &text);

class CaptchaPicture;
class AnswerIndicator;

// The human check of sign-up: an arithmetic problem drawn as a noisy picture, an answer
// field under it and a control that draws a new problem. It tells its owner only whether
// the typed answer is right, through onValidated, after every edit of the field (cursor
// moves included) and after a new problem; never when it first shows.
class MathCaptcha : public QWidget {
    Q_OBJECT
public:
    using RandomFactory = std::function<std::unique_ptr<RandomSource>()>;

    // `random` draws the problems and the picture seeds; none takes the process-wide
    // factory's (see setRandomFactory).
    explicit MathCaptcha(std::function<void(bool)> onValidated, QWidget *parent = nullptr,
                         std::unique_ptr<RandomSource> random = nullptr);
    ~MathCaptcha() override;

    // Its controls in Tab order, as they stand on screen: the refresh control beside the
    // picture, then the answer field under it.
    QList<QWidget *> tabStops() const;

    // The owner may hand a new callback at any time; the current one gets every report.
    void setOnValidated(std::function<void(bool)> onValidated);

    // What makes the generator of captchas made without one; none restores the default
    // (DefaultRandom seeded from the system). For tests that must know the problem.
    static void setRandomFactory(RandomFactory factory);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _generateCaptcha();
    void _refreshCaptcha();
    void _validateAnswer();
    // Shows the current state: a new picture seed, the indicator and the field's outline.
    void build();
    void report(bool verdict);

    std::function<void(bool)> onValidated;
    int _num1 = 0;
    int _num2 = 0;
    QString _operation;
    int _correctAnswer = 0;
    QLineEdit *_answerController;
    std::unique_ptr<RandomSource> _random;
    bool _isCorrect = false;

    CaptchaPicture *m_picture;
    QToolButton *m_refresh;
    AnswerIndicator *m_indicator;
    bool m_deferBuild = false;
};

}  // namespace tremolark

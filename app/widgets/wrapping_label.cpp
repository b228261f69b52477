/*
 * Measures plain text with QTextLayout to answer heightForWidth, so layouts give the label the
 * height its wrapped text needs at any offered width. The size hints ask for one line up to a
 * preferred width and allow narrowing to about twelve average characters. Painting uses the same
 * text option as measuring, so the lines drawn break where the measured ones did.
 */
#include "widgets/wrapping_label.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tremolark {
namespace {

// Narrow enough for any column of the screens, wide enough to keep a few letters a line.
constexpr int kMinimumCharacters = 12;
// The widest a label asks to be before it wraps.
constexpr int kPreferredWidth = 400;

QTextOption wrapping(Qt::Alignment alignment) {
    QTextOption option(alignment);
    // Breaks between words where possible, and inside a word only when that word alone is wider
    // than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

}  // namespace

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingLabel::horizontalMargins() const {
    const QMargins m = contentsMargins();
    // The margin counts twice, once on each side, on top of the contents margins.
    return m.left() + m.right() + 2 * margin();
}

int WrappingLabel::textHeight(int width) const {
    QTextLayout layout(text(), font());
    layout.setTextOption(wrapping(alignment()));
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Keeps the line width at least 1 when the margins take up all of the offered width, so
        // the layout still produces lines.
        line.setLineWidth(std::max(1, width));
        height += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(height));
}

int WrappingLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return textHeight(width - horizontalMargins()) + m.top() + m.bottom() + 2 * margin();
}

QSize WrappingLabel::sizeHint() const {
    // The unwrapped line's width plus one: text 250 wide asks for 251, while text 900 wide is
    // capped at 400 and wraps there.
    const int line = fontMetrics().horizontalAdvance(text()) + 1;
    const int width = std::min(line, kPreferredWidth) + horizontalMargins();
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const {
    const int width = fontMetrics().averageCharWidth() * kMinimumCharacters + horizontalMargins();
    // Never wider than sizeHint, so a short text does not ask for room for twelve characters.
    return QSize(std::min(width, sizeHint().width()), heightForWidth(width));
}

void WrappingLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    // Insets by margin() on every side, as heightForWidth subtracts it, so the drawn lines match
    // the measured ones.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.drawText(QRectF(area), text(), wrapping(alignment()));
}

}  // namespace tremolark

/*
 * Paints a clickable line of text in two parts, the lead and then the link, with its own wash on
 * hover and press. QAbstractButton supplies the clicks, the key handling and text(), which holds
 * both parts.
 */
#include "widgets/link_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace tremolark {
namespace {

// Padding on every side, counted both in sizeHint and in the wash around the text.
constexpr int kPadX = 6;
constexpr int kPadY = 6;

}  // namespace

// Colours are read from the palette once, at construction. Later palette changes do not reach
// them; only setColors does.
LinkButton::LinkButton(const QString &lead, const QString &link, QWidget *parent)
    : QAbstractButton(parent), m_lead(lead), m_link(link), m_leadColor(palette().color(QPalette::WindowText)),
      m_linkColor(palette().color(QPalette::Link)) {
    setText(lead + link);
    setAccessibleName(lead + link);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A new link changes the width, so updateGeometry makes layouts ask sizeHint again.
void LinkButton::setLink(const QString &link) {
    m_link = link;
    setText(m_lead + m_link);
    setAccessibleName(m_lead + m_link);
    updateGeometry();
    update();
}

void LinkButton::setUnderlined(bool underlined) {
    m_underlined = underlined;
    update();
}

void LinkButton::setColors(const QColor &lead, const QColor &link) {
    m_leadColor = lead;
    m_linkColor = link;
    update();
}

void LinkButton::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // For example, a text 120 pixels wide in a font 17 pixels high gives 132 × 29.
    return QSize(metrics.horizontalAdvance(m_lead + m_link) + 2 * kPadX, metrics.height() + 2 * kPadY);
}

void LinkButton::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LinkButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(m_lead + m_link);
    const QRect inner = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
    // The text block, exactly the size of the string, is placed inside the padded area according
    // to m_alignment and the layout direction.
    const QRect textRect = QStyle::alignedRect(layoutDirection(), m_alignment, QSize(width, metrics.height()), inner);

    if (m_hovered || isDown()) {
        QColor wash = m_linkColor;
        // A press tints the link colour at 0.16 and a hover at 0.08. The wash spans the full
        // padding across but 2 pixels less than it above and below.
        wash.setAlphaF(isDown() ? 0.16f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(textRect.adjusted(-kPadX, -kPadY + 2, kPadX, kPadY - 2), 6, 6);
    }

    QColor lead = m_leadColor;
    QColor link = m_linkColor;
    if (!isEnabled()) {
        lead.setAlphaF(0.5f);
        link.setAlphaF(0.5f);
    }
    painter.setFont(font());
    painter.setPen(lead);
    // Both parts share one baseline at the ascent. The link starts where the lead's advance ends,
    // and underlining does not change that advance.
    painter.drawText(textRect.topLeft() + QPoint(0, metrics.ascent()), m_lead);
    QFont linkFont = font();
    linkFont.setUnderline(m_underlined);
    painter.setFont(linkFont);
    painter.setPen(link);
    painter.drawText(textRect.topLeft() + QPoint(metrics.horizontalAdvance(m_lead), metrics.ascent()), m_link);
}

}  // namespace tremolark

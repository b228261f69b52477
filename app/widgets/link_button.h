#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tremolark {

// A text button drawn as plain text: an optional lead-in followed by the part that looks
// like a link (underlined unless told otherwise). The whole text is the button: a click
// anywhere on it, or Space with the focus on it, activates it. text() is the full text.
class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    LinkButton(const QString &lead, const QString &link, QWidget *parent = nullptr);
    explicit LinkButton(const QString &link, QWidget *parent = nullptr) : LinkButton(QString(), link, parent) {}

    void setLink(const QString &link);
    QString link() const { return m_link; }
    void setUnderlined(bool underlined);
    void setColors(const QColor &lead, const QColor &link);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_lead;
    QString m_link;
    bool m_underlined = true;
    bool m_hovered = false;
    QColor m_leadColor;
    QColor m_linkColor;
    Qt::Alignment m_alignment = Qt::AlignCenter;
};

}  // namespace tremolark

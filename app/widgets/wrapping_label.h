#pragma once

#include <QLabel>

namespace tremolark {

// A label of plain text that wraps between words and, where one word is wider than the line
// (a long e-mail address has no place to break), anywhere inside that word. A word-wrapping
// QLabel would keep such a word whole and make its whole column as wide.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text = QString(), QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text's height when laid out `width` wide.
    int textHeight(int width) const;
    int horizontalMargins() const;
};

}  // namespace tremolark

/*
 * Declares the spinner. Its colour and diameter are fixed at construction, and m_angle holds the
 * arc's current rotation in degrees, which m_animation drives.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace tremolark {

// A small indeterminate circular progress indicator: a rotating arc.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    explicit ActivitySpinner(QColor color, int diameter = 24, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    int m_diameter;
    int m_angle = 0;
    // A child of the widget, so Qt deletes it along with the spinner.
    QVariantAnimation *m_animation;
};

}  // namespace tremolark

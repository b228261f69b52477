#pragma once

#include <QSlider>

namespace tremolark {

// A horizontal slider over a real range. Continuous unless divisions are set: a press or a
// drag leaves exactly the value under the pointer, kept as a double (the integer position of
// the QSlider underneath only places the handle). With divisions it stops only at that many
// equal steps between the bounds. Keys move by a step (a hundredth of the range when
// continuous), Page keys by ten, Home and End to the bounds. The wheel is left to the
// scrolling form around it.
class ValueSlider : public QSlider {
    Q_OBJECT
public:
    explicit ValueSlider(QWidget *parent = nullptr);

    void setBounds(double minimum, double maximum);
    // 0: continuous.
    void setDivisions(int divisions);
    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    int divisions() const { return m_divisions; }

    double realValue() const { return m_value; }
    // Clamped to the bounds and, with divisions, put on the nearest step. Emits
    // realValueChanged when the value changes.
    void setRealValue(double value);

    // The value the pointer stands for at `x` (widget coordinates), before snapping.
    double valueAt(int x) const;

Q_SIGNALS:
    void realValueChanged(double value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double constrained(double value) const;
    double step() const;
    void placeHandle();

    double m_minimum = 0.0;
    double m_maximum = 1.0;
    int m_divisions = 0;
    double m_value = 0.0;
};

}  // namespace tremolark

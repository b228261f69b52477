/*
 * Keeps a real-valued slider whose value is a double, clamped to the bounds and, with divisions,
 * snapped to equal steps. Every input (mouse presses, drags, releases and keys) turns into a call
 * to setRealValue, which stores the value, moves the handle and emits realValueChanged. The
 * integer position of the QSlider underneath only mirrors the value for drawing. Each change to
 * that position is made with signals blocked, so the base class's own valueChanged never reports
 * it.
 */
#include "widgets/value_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace tremolark {
namespace {

// Handle positions of a continuous slider: finer than any screen's pixels, so the handle
// lands where the pointer is.
constexpr int kContinuousPositions = 10000;

}  // namespace

ValueSlider::ValueSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setDivisions(0);
}

void ValueSlider::setBounds(double minimum, double maximum) {
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, so the range is never inverted; the held value
    // is then clamped into the new bounds.
    m_maximum = std::max(minimum, maximum);
    setRealValue(m_value);
    // Still needed after setRealValue, which returns early when the value is unchanged even though
    // its place within the new bounds has moved.
    placeHandle();
}

void ValueSlider::setDivisions(int divisions) {
    m_divisions = std::max(0, divisions);
    {
        const QSignalBlocker blocker(this);
        // With divisions each integer position is one step; when continuous there are 10000
        // positions. Blocked because narrowing the range can move QSlider's value.
        setRange(0, m_divisions > 0 ? m_divisions : kContinuousPositions);
        setPageStep(m_divisions > 0 ? std::max(1, m_divisions / 10) : kContinuousPositions / 10);
    }
    setRealValue(m_value);
    placeHandle();
}

double ValueSlider::constrained(double value) const {
    value = std::clamp(value, m_minimum, m_maximum);
    if (m_divisions <= 0 || m_maximum <= m_minimum)
        return value;
    // For example, bounds 0 to 1 with 4 divisions give a step of 0.25; a value of 0.6 is 2.4
    // steps, rounded to 2, which leaves 0.5.
    const double steps = std::round((value - m_minimum) / step());
    // The ends exactly; whole steps exactly too when the step is a whole number.
    return steps >= m_divisions ? m_maximum : m_minimum + steps * step();
}

double ValueSlider::step() const {
    // When continuous, a step is a hundredth of the range: 0.01 for bounds 0 to 1.
    return (m_maximum - m_minimum) / (m_divisions > 0 ? m_divisions : 100);
}

void ValueSlider::setRealValue(double value) {
    value = constrained(value);
    // An equal value emits nothing, so feeding back the value a listener just received does not
    // loop.
    if (value == m_value)
        return;
    m_value = value;
    placeHandle();
    Q_EMIT realValueChanged(m_value);
}

void ValueSlider::placeHandle() {
    // The value's fraction of the range scaled to the integer maximum: 0.5 within 0 to 1 when
    // continuous gives position 5000. A zero-width range puts the handle at the start.
    const double fraction = m_maximum > m_minimum ? (m_value - m_minimum) / (m_maximum - m_minimum) : 0.0;
    const QSignalBlocker blocker(this);
    setValue(static_cast<int>(std::lround(fraction * maximum())));
}

double ValueSlider::valueAt(int x) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels from half a handle inside the groove's left end to half a
    // handle inside its right end.
    const double start = groove.x() + handle.width() / 2.0;
    const double span = groove.width() - handle.width();
    // For example, a groove at x 0 that is 200 wide with a 20-wide handle gives start 10 and span
    // 180; x 100 maps to 0.5 of the range. A pointer outside the groove gives a bound.
    const double fraction = span > 0 ? std::clamp((x - start) / span, 0.0, 1.0) : 0.0;
    return std::lerp(m_minimum, m_maximum, fraction);
}

void ValueSlider::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Marks the drag as started; move and release events are handled only while it lasts.
    setSliderDown(true);
    setRealValue(valueAt(qRound(event->position().x())));
    event->accept();
}

void ValueSlider::mouseMoveEvent(QMouseEvent *event) {
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    setRealValue(valueAt(qRound(event->position().x())));
    event->accept();
}

void ValueSlider::mouseReleaseEvent(QMouseEvent *event) {
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    setRealValue(valueAt(qRound(event->position().x())));
    setSliderDown(false);
    event->accept();
}

void ValueSlider::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: setRealValue(m_value - step()); break;
    case Qt::Key_Right:
    case Qt::Key_Up: setRealValue(m_value + step()); break;
    case Qt::Key_PageDown: setRealValue(m_value - 10 * step()); break;
    case Qt::Key_PageUp: setRealValue(m_value + 10 * step()); break;
    case Qt::Key_Home: setRealValue(m_minimum); break;
    case Qt::Key_End: setRealValue(m_maximum); break;
    // QSlider handles every other key; the early return skips the accept below.
    default: QSlider::keyPressEvent(event); return;
    }
    event->accept();
}

// Ignored, so the wheel event goes on to the scrolling form around the slider.
void ValueSlider::wheelEvent(QWheelEvent *event) { event->ignore(); }

}  // namespace tremolark

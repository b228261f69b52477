#pragma once

#include <QFocusFrame>
#include <QPointer>

namespace tremolark {

// The one focus indicator of the application: a ring around the control that has the
// keyboard focus, drawn just outside the control so that it reads on any fill. It has two
// bands, the theme's focus colour inside and white outside, so that one of them stands out
// from whatever the control sits on (a white card, the brown top bar, the dark sign-in page).
// A focus that a mouse press gave shows no ring: the pointer already shows where the user is.
//
// A QFocusFrame only so that the accessibility tree leaves it out, as it does Qt's own focus
// frames; it places itself.
class FocusRing : public QFocusFrame {
    Q_OBJECT
public:
    // How far the ring reaches past the control's edge: a gap, the inner band, the outer band.
    static constexpr int kGap = 2;
    static constexpr int kBand = 2;
    static constexpr int kReach = kGap + 2 * kBand;

    // Has the application's ring follow the keyboard focus from now on; once is enough.
    static void install();
    // The control ringed now, or null.
    static QWidget *ringed();

    explicit FocusRing(QWidget *around);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_target;
};

}  // namespace tremolark

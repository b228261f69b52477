/*
 * Builds the splash's centred content: a painted badge, title and subtitle labels, a spinner and a
 * status line, stacked between two stretches. They all sit in one child widget that build() can
 * delete and create again. The constructor starts a single-shot timer before the first build. When
 * that timer fires while the splash is not hidden, onEmergencyTimeout rebuilds the content in
 * place. The badge is painted, so it needs no image or font file.
 */
#include "screens/splash_screen.h"

#include "utils/app_theme.h"
#include "utils/logging.h"
#include "widgets/activity_spinner.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tremolark {
namespace {

// A rounded square in the primary colour with a white music note.
class NoteBadge : public QWidget {
public:
    explicit NoteBadge(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("splashBadge"));
        setFixedSize(120, 120);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::colors().primary);
        painter.drawRoundedRect(rect(), 24, 24);

        // A beamed pair of eighth notes, drawn so that it needs no font.
        painter.setBrush(Qt::white);
        // The figure is laid out on a 120-unit grid; at the fixed 120-pixel size s is 1, and a
        // larger badge would scale the whole figure with it.
        const qreal s = width() / 120.0;
        painter.scale(s, s);
        // Each note head is translated and rotated inside save/restore, so neither transform
        // carries over to the stems and beam, which use the unrotated grid.
        painter.save();
        painter.translate(42, 82);
        painter.rotate(-20);
        painter.drawEllipse(QRectF(-12, -8, 24, 16));
        painter.restore();
        painter.save();
        painter.translate(80, 74);
        painter.rotate(-20);
        painter.drawEllipse(QRectF(-12, -8, 24, 16));
        painter.restore();
        // The stems run down from y 32 and y 24 to the head centres at y 82 and y 74; the beam is
        // a 12-unit-thick band joining their tops from x 50 to x 93.
        painter.drawRect(QRectF(50, 32, 5, 50));
        painter.drawRect(QRectF(88, 24, 5, 50));
        QPainterPath beam;
        beam.moveTo(50, 32);
        beam.lineTo(93, 24);
        beam.lineTo(93, 36);
        beam.lineTo(50, 44);
        beam.closeSubpath();
        painter.drawPath(beam);
    }
};

QLabel *line(const QString &text, const QString &objectName, const QFont &font, const char *role, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    AppTheme::setRole(label, role);
    return label;
}

}  // namespace

SplashScreen::SplashScreen(QWidget *parent, std::chrono::milliseconds emergencyTimeout) : QWidget(parent) {
    setObjectName(QStringLiteral("splashScreen"));
    log::debug(QStringLiteral("🚀 SplashScreen: Initialized"));
    // The application palette's window colour is the theme's surface.
    setAutoFillBackground(true);
    // build() reaches this layout through layout() to add each new content widget.
    new QVBoxLayout(this);

    // A named child, so that whoever needs to know when it fired can find it.
    m_emergencyTimer.setParent(this);
    m_emergencyTimer.setObjectName(QStringLiteral("emergencyTimer"));
    m_emergencyTimer.setSingleShot(true);
    connect(&m_emergencyTimer, &QTimer::timeout, this, &SplashScreen::onEmergencyTimeout);
    m_emergencyTimer.start(emergencyTimeout);
    build();
}

void SplashScreen::build() {
    log::debug(QStringLiteral("🎨 SplashScreen: Building UI"));
    // Deleting the old content first leaves only one content widget in the layout; on the first
    // call m_content is null, and delete does nothing.
    delete m_content;
    m_content = new QWidget(this);
    const ColorScheme &colors = AppTheme::colors();

    auto *column = new QVBoxLayout(m_content);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(new NoteBadge(m_content), 0, Qt::AlignHCenter);
    column->addSpacing(32);
    QFont title = AppTheme::font(TextStyle::DisplayLarge);
    title.setBold(true);
    column->addWidget(line(QStringLiteral("Tremolark"), QStringLiteral("splashTitle"), title, "display", m_content));
    column->addSpacing(16);
    column->addWidget(line(QStringLiteral("Classical Music Generation with AI"), QStringLiteral("splashSubtitle"),
                           AppTheme::font(TextStyle::BodyLarge), "dimmed", m_content));
    column->addSpacing(48);
    column->addWidget(new ActivitySpinner(colors.primary, 32, m_content), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(line(QStringLiteral("🐱 Musical cats are preparing their instruments..."),
                           QStringLiteral("splashCatLine"), AppTheme::font(TextStyle::BodyMedium), "dimmed", m_content));
    column->addStretch(1);
    layout()->addWidget(m_content);
    // Before the splash is on screen its content comes with it; a rebuild on screen shows it now.
    if (isVisible())
        m_content->show();
}

void SplashScreen::onEmergencyTimeout() {
    // A splash that is hidden when the timer fires is left as it is, and the timer's single shot
    // is spent.
    if (isHidden())
        return;
    log::debug(QStringLiteral("⚠️ SplashScreen: Emergency timeout - showing error"));
    build();
}

}  // namespace tremolark

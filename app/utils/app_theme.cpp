#include "utils/app_theme.h"

#include "utils/assets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

namespace tremolark {
namespace {

// A tone of the seed's hue: lightness `tone` (0 black … 100 white) at the given saturation.
QColor tone(double hue, double saturation, int tone) {
    return QColor::fromHslF(static_cast<float>(hue), static_cast<float>(saturation),
                            static_cast<float>(tone / 100.0));
}

ColorScheme generateScheme(QColor seed) {
    const double hue = std::max(0.0f, seed.hslHueF());
    const double chroma = seed.hslSaturationF();
    const double neutral = 0.06;
    const double neutralVariant = 0.12;

    ColorScheme s;
    s.primary = tone(hue, chroma, 34);
    s.onPrimary = Qt::white;
    s.primaryContainer = tone(hue, chroma * 1.2, 88);
    s.onPrimaryContainer = tone(hue, chroma, 12);
    s.surface = tone(hue, neutral, 98);
    s.surfaceContainer = tone(hue, neutral, 94);
    s.onSurface = tone(hue, neutral, 11);
    s.onSurfaceVariant = tone(hue, neutralVariant, 36);
    s.outline = tone(hue, neutralVariant, 54);
    s.outlineVariant = tone(hue, neutralVariant, 82);
    s.error = QColor(0xBA, 0x1A, 0x1A);
    s.onError = Qt::white;
    s.success = tone(hue, chroma, 34);
    return s;
}

QString rgb(const QColor &c) { return c.name(QColor::HexRgb); }

}  // namespace

const ColorScheme &AppTheme::colors() {
    static const ColorScheme scheme = generateScheme(QColor::fromRgba(kSeedColor));
    return scheme;
}

QPalette AppTheme::palette() {
    const ColorScheme &c = colors();
    QPalette p;
    p.setColor(QPalette::Window, c.surface);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, c.surfaceContainer);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, c.surfaceContainer);
    p.setColor(QPalette::ButtonText, c.primary);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::ToolTipBase, c.onSurface);
    p.setColor(QPalette::ToolTipText, c.surface);
    p.setColor(QPalette::Disabled, QPalette::Text, c.outline);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.outline);
    return p;
}

const QString &AppTheme::styleSheet() {
    static const QString sheet = [] {
        const ColorScheme &c = colors();
        return QStringLiteral(
                   "QLineEdit { background: white; border: 1px solid %1; border-radius: 6px; "
                   "padding: 8px 10px; selection-background-color: %2; }"
                   "QLineEdit:focus { border: 2px solid %2; padding: 7px 9px; }"
                   "QPushButton { background: %3; color: %2; border: 1px solid %4; border-radius: 18px; "
                   "padding: 8px 20px; font-weight: 600; }"
                   "QPushButton:hover { background: %5; }"
                   "QPushButton:disabled { color: %1; border-color: %4; }"
                   "QToolTip { color: %6; background: %7; border: none; padding: 4px 8px; }")
            .arg(rgb(c.outline), rgb(c.primary), rgb(c.surface), rgb(c.outlineVariant),
                 rgb(c.primaryContainer), rgb(c.surface), rgb(c.onSurface));
    }();
    return sheet;
}

QFont AppTheme::font(TextStyle style) {
    QFont f = QApplication::font();
    switch (style) {
    case TextStyle::DisplayLarge: f.setPixelSize(57); break;
    case TextStyle::HeadlineMedium: f.setPixelSize(28); break;
    case TextStyle::TitleLarge: f.setPixelSize(22); break;
    case TextStyle::TitleMedium: f.setPixelSize(16); f.setWeight(QFont::Medium); break;
    case TextStyle::BodyLarge: f.setPixelSize(16); break;
    case TextStyle::BodyMedium: f.setPixelSize(14); break;
    case TextStyle::LabelLarge: f.setPixelSize(14); f.setWeight(QFont::Medium); break;
    }
    return f;
}

const QString &AppTheme::primaryButtonStyle() {
    static const QString style = [] {
        const QColor fill = QColor::fromRgba(kPrimaryButtonFill);
        return QStringLiteral(
                   "QPushButton { background-color: %1; color: white; font-family: \"%2\"; "
                   "font-weight: 600; font-size: 16px; border: none; border-radius: 10px; padding: 10px 24px; }"
                   "QPushButton:hover { background-color: %3; }"
                   "QPushButton:pressed { background-color: %4; }"
                   "QPushButton:disabled { background-color: %5; color: rgba(255, 255, 255, 180); }")
            .arg(rgb(fill), QLatin1String(kDisplayFamily), rgb(fill.lighter(125)), rgb(fill.darker(125)),
                 rgb(fill.lighter(190)));
    }();
    return style;
}

void AppTheme::applyPrimaryButtonStyle(QAbstractButton *button) {
    button->setStyleSheet(primaryButtonStyle());
    button->setCursor(Qt::PointingHandCursor);
}

bool AppTheme::registerFonts() {
    static const bool registered = [] {
        Assets::registerResources();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MorrisRoman.otf"));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            return false;
        // The face keeps its own name; the application asks for it by ours.
        QFont::insertSubstitution(QLatin1String(kDisplayFamily), families.first());
        return true;
    }();
    return registered;
}

void AppTheme::applyToApplication() {
    registerFonts();
    // The text face has no emoji of its own, so emoji come from the colour font rather
    // than from a monochrome face further down the fallback list.
    QFont base = QApplication::font();
    base.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Noto Color Emoji")});
    QApplication::setFont(base);
    QApplication::setPalette(palette());
    qApp->setStyleSheet(styleSheet());
}

}  // namespace tremolark

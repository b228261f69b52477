#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QAbstractButton;

namespace tremolark {

// The light colour scheme the application's screens take their colours from.
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor surface;
    QColor surfaceContainer;
    QColor onSurface;
    QColor onSurfaceVariant;  // dimmed text
    QColor outline;
    QColor outlineVariant;
    QColor error;
    QColor onError;
    QColor success;  // green notices
};

enum class TextStyle { DisplayLarge, HeadlineMedium, TitleLarge, TitleMedium, BodyLarge, BodyMedium, LabelLarge };

// The application's theme: a light scheme generated from one seed colour, its text styles,
// and the shared style of primary buttons.
class AppTheme {
public:
    static constexpr QRgb kSeedColor = 0xFF2E7D32;
    static constexpr QRgb kPrimaryButtonFill = 0xFF5D2F0F;
    // The embedded display face; see registerFonts().
    static constexpr const char *kDisplayFamily = "MorrisRoman";

    // Tones generated from kSeedColor; made on first use.
    static const ColorScheme &colors();
    static QPalette palette();
    // Application-wide stylesheet for the standard controls.
    static const QString &styleSheet();
    static QFont font(TextStyle style);

    // Filled dark-brown button with white "MorrisRoman" label (weight 600) and rounded corners.
    static const QString &primaryButtonStyle();
    static void applyPrimaryButtonStyle(QAbstractButton *button);

    // Registers the embedded font under kDisplayFamily; safe to call more than once.
    // Returns false when the font could not be loaded.
    static bool registerFonts();

    // Palette, stylesheet and fonts for the whole application.
    static void applyToApplication();
};

}  // namespace tremolark

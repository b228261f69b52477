#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QString>

class QAbstractButton;
class QWidget;

class QPainter;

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
    QColor inverseSurface;  // neutral notices
    QColor onInverseSurface;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor success;  // green notices
    QColor info;     // the verification notice's border
    QColor infoContainer;
    QColor warningContainer;
    QColor accent;          // the brown of primary buttons and the top bar
    QColor darkBackground;  // behind the sign-in card and the terms page
    QColor onDark;          // text on darkBackground
    QColor parchment;       // the light-brown gradient that stands in for a missing picture,
    QColor parchmentShade;  // from its light corner to its darker one
    QColor scrim;           // the dimming layer behind a dialog
    QColor focus;           // the keyboard focus ring's inner band (widgets/focus_ring.h)
    QColor focusHalo;       // and its outer band, for controls on dark or brown grounds
};

enum class TextStyle { DisplayLarge, HeadlineMedium, TitleLarge, TitleMedium, BodyLarge, BodyMedium, LabelLarge };

// The application's theme: a light scheme generated from one seed colour, its text styles, the
// shared style of primary buttons, and the one application style sheet.
//
// Screens do not carry colours or style sheets of their own; they give a widget a role and the
// application style sheet styles it. A widget may carry several roles, blank-separated.
//   text (QLabel):     "title" (display face, large, heavy), "heading" (display face, pane and dialog
//                      headings), "barTitle" (display face, bold white, in the top bar),
//                      "display" (the splash title), "dimmed", "error", "strong", "onDark"
//   boxes (any widget): "card" (white, rounded, hairline border), "errorBox" (red border, light red),
//                      "infoBox" (blue border), "warningBox", "tinted" (lightly tinted box),
//                      "topBar" (brown bar; its labels white), "darkScreen" (dark page ground),
//                      "outlined" (hairline rounded border, no fill), "dialogCard" (a dialog's white card),
//                      "plain" (a QScrollArea that shows the ground under it),
//                      "notice", "noticeSuccess" (green), "noticeFailure" (red): the notice area
//   buttons:           "link" (underlined text), "linkOnDark", "text" (flat text button),
//                      "danger" (red filled, white label), "icon" (flat icon button),
//                      "expander" (a panel's flat, full-width title), "onTopBar" (a button on the top bar;
//                      with "icon", a flat icon button there)
//   menu actions:      "danger" (red entry; see widgets/menu.h)
// Standard controls (line edits, combo boxes and their pop-ups, sliders, check boxes, scroll bars,
// menus, tool tips, dialogs) are styled without a role.
class AppTheme {
public:
    static constexpr QRgb kSeedColor = 0xFF2E7D32;
    static constexpr QRgb kPrimaryButtonFill = 0xFF5D2F0F;
    // The embedded display face; see registerFonts().
    static constexpr const char *kDisplayFamily = "MorrisRoman";

    // Tones generated from kSeedColor; made on first use.
    static const ColorScheme &colors();
    static QPalette palette();
    // The application style sheet: standard controls and every role.
    static const QString &styleSheet();
    static QFont font(TextStyle style);
    // `style` in the display face.
    static QFont displayFont(TextStyle style);

    // Filled dark-brown button with white "MorrisRoman" label (weight 600) and rounded corners.
    static const QString &primaryButtonStyle();
    static void applyPrimaryButtonStyle(QAbstractButton *button);

    // Gives `widget` its role(s) and re-polishes it and its children, so that a role changed
    // after the widget was shown takes effect at once. Buttons with a role get a pointing hand.
    static void setRole(QWidget *widget, const char *role);
    static QString role(const QWidget *widget);
    // A soft shadow under a card.
    static void addShadow(QWidget *widget);

    static constexpr int kCardRadius = 16;

    // The brown accent of links and focus outlines (the primary buttons' fill).
    static QColor accent() { return colors().accent; }
    // Blue of informational boxes, amber of warnings.
    static QColor information() { return colors().info; }
    static QColor warning() { return QColor(0xE0, 0x7B, 0x00); }

    // The drawing that stands in for a missing background picture.
    static void paintParchment(QPainter &painter, const QRect &rect);

    // The sign-in screen's card, fields, notice boxes and scrollbar.
    static const QString &loginScreenStyle();

    // A slim light scrollbar for areas over darkBackground().
    static const QString &scrollBarOnDarkStyle();

    // Behind the sign-in and terms pages.
    static QColor darkBackground();
    // A flat icon button over darkBackground(): a light disc under the pointer.
    static const QString &iconButtonOnDarkStyle();

    // The captcha's answer field: its focus outline is green while its property "verdict"
    // is "correct" and dark brown otherwise.
    static const QString &captchaAnswerStyle();

    // Registers the embedded font under kDisplayFamily; safe to call more than once.
    // Returns false when the font could not be loaded.
    static bool registerFonts();

    // Palette, style sheet and fonts for the whole application.
    static void applyToApplication();
};

}  // namespace tremolark

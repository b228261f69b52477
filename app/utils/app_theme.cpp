/*
 * Derives the application's colours from one seed and turns them into a palette, a global style
 * sheet, a few per-widget sheets, fonts and a painting helper. generateScheme builds the hue-based
 * colours as HSL tones of the seed. colors() computes that scheme once, and palette(),
 * styleSheet() and the other sheets read it. Every sheet is built on first call into a
 * function-local static and returned by reference, so it stays fixed for the rest of the process.
 * applyToApplication ties these together: it registers the display font, sets the base font and
 * palettes, and installs the global sheet, whose role rules match widgets tagged through setRole.
 */
#include "utils/app_theme.h"

#include "utils/assets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QVariant>

namespace tremolark {
namespace {

// A tone of the seed's hue: lightness `tone` (0 black … 100 white) at the given saturation.
QColor tone(double hue, double saturation, int tone) {
    // QColor takes HSL components as floats in 0..1, so the tone is divided by 100; tone 34
    // becomes lightness 0.34.
    return QColor::fromHslF(static_cast<float>(hue), static_cast<float>(saturation),
                            static_cast<float>(tone / 100.0));
}

ColorScheme generateScheme(QColor seed) {
    // hslHueF returns -1 for achromatic colours, so the hue is clamped to 0 to keep it in range.
    // For a grey seed the saturation is also 0, so the primary tones come out grey.
    const double hue = std::max(0.0f, seed.hslHueF());
    const double chroma = seed.hslSaturationF();
    // Surfaces and outlines keep only a trace of the seed's hue, at these fixed low saturations,
    // rather than using the seed's own saturation; the variant is slightly stronger.
    const double neutral = 0.06;
    const double neutralVariant = 0.12;

    ColorScheme s;
    // Each fill is paired with text far from it in lightness: a dark primary (34) carries white,
    // and a pale container (88) carries near-black text (12).
    s.primary = tone(hue, chroma, 34);
    s.onPrimary = Qt::white;
    s.primaryContainer = tone(hue, chroma * 1.2, 88);
    s.onPrimaryContainer = tone(hue, chroma, 12);
    // The surfaces sit at 98 and 94 with text at 11. The outline at 54 is used for borders, and
    // the variant at 82 for lighter dividers.
    s.surface = tone(hue, neutral, 98);
    s.surfaceContainer = tone(hue, neutral, 94);
    s.onSurface = tone(hue, neutral, 11);
    s.onSurfaceVariant = tone(hue, neutralVariant, 36);
    s.outline = tone(hue, neutralVariant, 54);
    s.outlineVariant = tone(hue, neutralVariant, 82);
    s.inverseSurface = tone(hue, neutral, 20);
    s.onInverseSurface = tone(hue, neutral, 95);
    // From here on, most colours are fixed values that do not depend on the seed.
    s.error = QColor(0xBA, 0x1A, 0x1A);
    s.onError = Qt::white;
    s.errorContainer = QColor(0xFD, 0xEC, 0xEA);
    // Success notices use the seed itself, unchanged, rather than a derived tone.
    s.success = seed;
    s.info = QColor(0x1E, 0x63, 0xB4);
    s.infoContainer = QColor(0xEE, 0xF4, 0xFC);
    s.warningContainer = QColor(0xFF, 0xF4, 0xD6);
    // The accent is the primary button fill, so top bars and primary buttons share one colour.
    s.accent = QColor::fromRgba(AppTheme::kPrimaryButtonFill);
    s.darkBackground = QColor(0x1E, 0x1B, 0x18);
    s.onDark = QColor(0xF1, 0xE8, 0xDA);
    s.parchment = QColor(0xF6, 0xEC, 0xDF);
    s.parchmentShade = QColor(0xE4, 0xCF, 0xB5);
    s.scrim = QColor(0, 0, 0, 138);
    // The focus ring draws in the primary colour with a white halo around it.
    s.focus = s.primary;
    s.focusHalo = Qt::white;
    return s;
}

// Gives #rrggbb and drops any alpha; colours that need transparency go through rgba() instead.
QString rgb(const QColor &c) { return c.name(QColor::HexRgb); }

// The style-sheet rgba() here takes alpha as 0..255, so an alpha of 0.08 becomes qRound(20.4) =
// 20.
QString rgba(QColor c, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(alpha * 255));
}

// Placeholders in the sheet below are names in braces, e.g. {primary}.
QString fill(QString sheet, std::initializer_list<std::pair<const char *, QString>> values) {
    // Each placeholder is replaced wherever it occurs. A name with no entry in the list stays in
    // the sheet as literal braces, and an entry whose name the sheet never uses is ignored.
    for (const auto &[name, value] : values)
        sheet.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
    return sheet;
}

// Role rules use ~=, so a widget whose role lists several space-separated words, such as "icon
// onTopBar", matches the rule for each word. The focused line edit and combo box drop one pixel of
// padding for their two-pixel border, so their text does not shift when focus arrives.
const char *const kSheet = R"css(
* { outline: none; }
QToolTip { color: {surface}; background: {onSurface}; border: none; padding: 4px 8px; }
QDialog { background: {white}; }

QLineEdit { background: white; color: {onSurface}; border: 1px solid {outline}; border-radius: 6px;
    padding: 8px 10px; selection-background-color: {primary}; }
QLineEdit:focus { border: 2px solid {primary}; padding: 7px 9px; }

QPushButton { background: {surface}; color: {primary}; border: 1px solid {outlineVariant}; border-radius: 8px;
    padding: 8px 20px; font-weight: 600; }
QPushButton:hover { background: {primaryContainer}; }
QPushButton:disabled { color: {outline}; border-color: {outlineVariant}; }

QComboBox { combobox-popup: 0; background: white; color: {onSurface}; border: 1px solid {outline};
    border-radius: 6px; padding: 7px 10px; min-height: 22px; }
QComboBox:hover { border-color: {onSurfaceVariant}; }
QComboBox:focus, QComboBox:on { border: 2px solid {primary}; padding: 6px 9px; }
QComboBox:disabled { color: {outline}; border-color: {outlineVariant}; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 28px; border: none; }
QComboBox::down-arrow { image: url(:/assets/icons/chevron-down.png); width: 14px; height: 14px; }
QComboBox QAbstractItemView { background: white; color: {onSurface}; border: 1px solid {outlineVariant};
    selection-background-color: {primaryContainer}; selection-color: {onPrimaryContainer}; outline: 0; padding: 4px 0; }

QSlider:horizontal { min-height: 28px; }
QSlider::groove:horizontal { height: 4px; background: {primaryContainer}; border-radius: 2px; }
QSlider::sub-page:horizontal { background: {primary}; border-radius: 2px; }
QSlider::add-page:horizontal { background: {primaryContainer}; border-radius: 2px; }
QSlider::handle:horizontal { background: {primary}; width: 18px; height: 18px; margin: -7px 0; border-radius: 9px; }
QSlider::handle:horizontal:hover { background: {primaryHover}; }
QSlider::sub-page:horizontal:disabled, QSlider::handle:horizontal:disabled { background: {outline}; }

QCheckBox { spacing: 8px; color: {onSurface}; }
QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid {onSurfaceVariant}; border-radius: 3px;
    background: white; }
QCheckBox::indicator:hover { border-color: {primary}; }
QCheckBox::indicator:checked { background: {primary}; border-color: {primary};
    image: url(:/assets/icons/check.png); }
QCheckBox::indicator:disabled { border-color: {outlineVariant}; }

QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }
QScrollBar::handle:vertical { background: {scrollHandle}; border-radius: 4px; min-height: 32px; }
QScrollBar::handle:horizontal { background: {scrollHandle}; border-radius: 4px; min-width: 32px; }
QScrollBar::handle:hover { background: {scrollHandleHover}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QMenu { background: white; border: 1px solid {outlineVariant}; padding: 6px 0; }
QMenu::item { padding: 8px 28px 8px 12px; }
QMenu::item:selected { background: {surfaceContainer}; }
QMenu::item:disabled { color: {onSurfaceVariant}; }
QMenu::icon { padding-left: 10px; }
QMenu::separator { height: 1px; background: {outlineVariant}; margin: 4px 0; }

QLabel[role~="title"] { font-family: "{display}"; font-size: 34px; font-weight: 900; color: {onSurface}; }
QLabel[role~="heading"] { font-family: "{display}"; font-size: 22px; font-weight: 600; color: {onSurface}; }
QLabel[role~="barTitle"] { font-family: "{display}"; font-size: 22px; font-weight: 700; color: white; }
QLabel[role~="display"] { font-size: 57px; font-weight: 700; color: {primary}; }
QLabel[role~="dimmed"] { color: {onSurfaceVariant}; }
QLabel[role~="error"] { color: {error}; }
QLabel[role~="strong"] { font-weight: 700; }
QLabel[role~="onDark"] { color: {onDark}; }

*[role~="card"] { background: white; border: 1px solid {outlineVariant}; border-radius: 16px; }
*[role~="errorBox"] { background: {errorContainer}; border: 1px solid {error}; border-radius: 8px; }
*[role~="infoBox"] { background: {infoContainer}; border: 1px solid {info}; border-radius: 8px; }
*[role~="warningBox"] { background: {warningContainer}; border: 1px solid {warningBorder}; border-radius: 6px; }
*[role~="tinted"] { background: {tinted}; border: none; border-radius: 8px; }
*[role~="topBar"] { background: {accent}; border: none; }
*[role~="topBar"] QLabel { color: white; }
QScrollArea[role~="plain"], QScrollArea[role~="plain"] > QWidget#qt_scrollarea_viewport,
QScrollArea[role~="plain"] > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; border: none; }
*[role~="outlined"] { background: transparent; border: 1px solid {outlineVariant}; border-radius: 10px; }
*[role~="dialogCard"] { background: white; border: none; border-radius: 20px; }
QPushButton[role~="expander"] { background: transparent; color: {onSurface}; border: none; border-radius: 8px;
    text-align: left; padding: 10px 12px; font-weight: 600; }
QPushButton[role~="expander"]:hover { background: {primaryTint}; }
QPushButton[role~="onTopBar"] { background: transparent; color: white; border: 1px solid rgba(255, 255, 255, 150);
    border-radius: 8px; padding: 7px 16px; }
QPushButton[role~="onTopBar"]:hover { background: rgba(255, 255, 255, 30); }
*[role~="darkScreen"] { background: {darkBackground}; }
*[role~="notice"] { background: {inverseSurface}; border-radius: 6px; }
*[role~="noticeSuccess"] { background: {success}; border-radius: 6px; }
*[role~="noticeFailure"] { background: {error}; border-radius: 6px; }
*[role~="notice"] QLabel, *[role~="noticeSuccess"] QLabel, *[role~="noticeFailure"] QLabel { color: white; }

QPushButton[role~="link"], QPushButton[role~="linkOnDark"], QPushButton[role~="text"] {
    background: transparent; border: none; border-radius: 6px; padding: 4px 6px; color: {primary}; font-weight: 500; }
QPushButton[role~="link"], QPushButton[role~="linkOnDark"] { text-decoration: underline; }
QPushButton[role~="linkOnDark"] { color: {onDark}; }
QPushButton[role~="link"]:hover, QPushButton[role~="text"]:hover { background: {primaryTint}; }
QPushButton[role~="linkOnDark"]:hover { background: rgba(255, 255, 255, 20); }
QPushButton[role~="link"]:disabled, QPushButton[role~="text"]:disabled { color: {outline}; }
QPushButton[role~="danger"] { background: {error}; color: white; border: none; border-radius: 10px;
    padding: 10px 24px; font-weight: 600; }
QPushButton[role~="danger"]:hover { background: {errorHover}; }
QPushButton[role~="danger"]:pressed { background: {errorPressed}; }
QPushButton[role~="danger"]:disabled { background: {errorDisabled}; color: rgba(255, 255, 255, 180); }
QPushButton[role~="icon"], QToolButton[role~="icon"] { background: transparent; border: none; border-radius: 18px;
    padding: 6px; }
QPushButton[role~="icon"]:hover, QToolButton[role~="icon"]:hover { background: {iconHover}; }
QToolButton[role~="icon"][role~="onTopBar"]:hover { background: rgba(255, 255, 255, 36); }
QToolButton[role~="icon"][role~="onTopBar"]:pressed { background: rgba(255, 255, 255, 60); }
)css";

}  // namespace

// The static is initialised once, on the first call, and is thread-safe by the language's rules.
// Every later call returns the same scheme.
const ColorScheme &AppTheme::colors() {
    static const ColorScheme scheme = generateScheme(QColor::fromRgba(kSeedColor));
    return scheme;
}

// The palette colours what the sheet does not reach. Tooltips are inverted, dark ground with light
// text, to match the sheet's QToolTip rule. Disabled text, window text and button text all drop to
// the outline colour.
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
    // The sheet is filled once from colors() on the first call; each later call returns the same
    // string.
    static const QString sheet = [] {
        const ColorScheme &c = colors();
        const QColor handle = c.outline;
        // The tinted colour blends primary with white at 10 % per channel; a channel of 0.3 gives
        // 0.9 + 0.03 = 0.93. lighter(120) scales the colour's value by 1.2 to make the hover
        // shade, and darker(120) divides it by 1.2 for the pressed shade.
        return fill(QString::fromUtf8(kSheet),
                    {{"white", QStringLiteral("white")},
                     {"display", QLatin1String(kDisplayFamily)},
                     {"primary", rgb(c.primary)},
                     {"primaryHover", rgb(c.primary.lighter(120))},
                     {"primaryContainer", rgb(c.primaryContainer)},
                     {"onPrimaryContainer", rgb(c.onPrimaryContainer)},
                     {"primaryTint", rgba(c.primary, 0.08)},
                     // The primary colour at 10 % on white, opaque so that it reads the same on any ground.
                     {"tinted", rgb(QColor::fromRgbF(0.9f + 0.1f * c.primary.redF(), 0.9f + 0.1f * c.primary.greenF(),
                                                     0.9f + 0.1f * c.primary.blueF()))},
                     {"surface", rgb(c.surface)},
                     {"surfaceContainer", rgb(c.surfaceContainer)},
                     {"onSurface", rgb(c.onSurface)},
                     {"onSurfaceVariant", rgb(c.onSurfaceVariant)},
                     {"outline", rgb(c.outline)},
                     {"outlineVariant", rgb(c.outlineVariant)},
                     {"inverseSurface", rgb(c.inverseSurface)},
                     {"error", rgb(c.error)},
                     {"errorHover", rgb(c.error.lighter(115))},
                     {"errorPressed", rgb(c.error.darker(120))},
                     {"errorDisabled", rgb(c.error.lighter(170))},
                     {"errorContainer", rgb(c.errorContainer)},
                     {"success", rgb(c.success)},
                     {"info", rgb(c.info)},
                     {"infoContainer", rgb(c.infoContainer)},
                     {"warningContainer", rgb(c.warningContainer)},
                     {"warningBorder", rgb(c.warningContainer.darker(130))},
                     {"accent", rgb(c.accent)},
                     {"darkBackground", rgb(c.darkBackground)},
                     {"onDark", rgb(c.onDark)},
                     // Mid-grey with some transparency reads on the dark sign-in page and on white.
                     {"scrollHandle", rgba(handle, 0.7)},
                     {"scrollHandleHover", rgba(handle, 0.95)},
                     {"iconHover", rgba(c.onSurface, 0.08)}});
    }();
    return sheet;
}

// Starts from the application font at call time, so it inherits the family set in
// applyToApplication only if that has already run. Sizes are pixel sizes rather than point sizes.
QFont AppTheme::font(TextStyle style) {
    QFont f = QApplication::font();
    switch (style) {
    case TextStyle::DisplayLarge: f.setPixelSize(57); break;
    case TextStyle::HeadlineMedium: f.setPixelSize(28); break;
    case TextStyle::TitleLarge: f.setPixelSize(22); break;
    // Only TitleMedium and LabelLarge change the weight; every other style keeps the base weight.
    case TextStyle::TitleMedium: f.setPixelSize(16); f.setWeight(QFont::Medium); break;
    case TextStyle::BodyLarge: f.setPixelSize(16); break;
    case TextStyle::BodyMedium: f.setPixelSize(14); break;
    case TextStyle::LabelLarge: f.setPixelSize(14); f.setWeight(QFont::Medium); break;
    }
    return f;
}

// Puts the display family first, with the colour emoji font behind it as the fallback, in the same
// way as the base font.
QFont AppTheme::displayFont(TextStyle style) {
    QFont f = font(style);
    f.setFamilies({QLatin1String(kDisplayFamily), QStringLiteral("Noto Color Emoji")});
    return f;
}

// This sheet is set on individual buttons and overrides the global QPushButton rules for them.
// Hover makes the fill lighter by a factor of 1.25 and pressed makes it darker by the same factor;
// the disabled state uses a fixed fill.
const QString &AppTheme::primaryButtonStyle() {
    static const QString style = [] {
        const QColor fill = QColor::fromRgba(kPrimaryButtonFill);
        return QStringLiteral(
                   "QPushButton { background-color: %1; color: white; font-family: \"%2\"; "
                   "font-weight: 600; font-size: 16px; border: none; border-radius: 10px; padding: 10px 24px; }"
                   "QPushButton:hover { background-color: %3; }"
                   "QPushButton:pressed { background-color: %4; }"
                   "QPushButton:disabled { background-color: %5; color: rgba(255, 255, 255, 200); }")
            .arg(rgb(fill), QLatin1String(kDisplayFamily), rgb(fill.lighter(125)), rgb(fill.darker(125)),
                 rgb(QColor(0xB5, 0xA4, 0x97)));
    }();
    return style;
}

void AppTheme::applyPrimaryButtonStyle(QAbstractButton *button) {
    // A widget's own sheet covers that button only; its children and other buttons keep the global
    // rules.
    button->setStyleSheet(primaryButtonStyle());
    button->setCursor(Qt::PointingHandCursor);
}

void AppTheme::setRole(QWidget *widget, const char *role) {
    // A new role replaces the previous one entirely rather than adding to it. The [role~=...]
    // selectors then match each space-separated word of the string.
    widget->setProperty("role", QString::fromLatin1(role));
    // Plain QWidgets paint a style-sheet background only when asked to.
    widget->setAttribute(Qt::WA_StyledBackground);
    // Any button given a role also gets the pointing-hand cursor.
    if (qobject_cast<QAbstractButton *>(widget))
        widget->setCursor(Qt::PointingHandCursor);
    // Rules like `[role~="topBar"] QLabel` depend on the role of an ancestor, so the children
    // are polished again too. Only those already polished: the others are polished when first
    // shown, with the role as it is by then, so a screen being built pays nothing here.
    QList<QWidget *> widgets = widget->findChildren<QWidget *>();
    // The widget itself is added to the list so that its own rules are re-evaluated as well as its
    // descendants'.
    widgets.append(widget);
    for (QWidget *each : widgets) {
        if (!each->testAttribute(Qt::WA_WState_Polished))
            continue;
        // Changing a property alone does not restyle a widget; unpolish followed by polish makes
        // the style check the selectors again against the new role.
        each->style()->unpolish(each);
        each->style()->polish(each);
    }
    // Repaints the widget so that a changed background shows at once.
    widget->update();
}

// Returns an empty string for a widget that was never given a role.
QString AppTheme::role(const QWidget *widget) { return widget->property("role").toString(); }

void AppTheme::addShadow(QWidget *widget) {
    // setGraphicsEffect replaces any effect the widget already has, and the widget takes ownership
    // of the new one.
    auto *shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 60));
    widget->setGraphicsEffect(shadow);
}

QColor AppTheme::darkBackground() { return colors().darkBackground; }

void AppTheme::paintParchment(QPainter &painter, const QRect &rect) {
    // The gradient runs corner to corner, top-left to bottom-right, through three stops from the
    // lightest shade to the darkest.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor(0xF3, 0xE6, 0xCC));
    gradient.setColorAt(0.55, QColor(0xE4, 0xCF, 0xA8));
    gradient.setColorAt(1, QColor(0xC9, 0xA9, 0x7A));
    painter.fillRect(rect, gradient);
    // A faint staff across the middle.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x6B, 0x45, 0x22, 60), 1.2));
    // Five lines are centred on the middle of the rectangle; a height of 280 gives gap 20 and
    // lines at the centre −40, −20, 0, +20 and +40.
    const qreal gap = rect.height() / 14.0;
    const qreal top = rect.center().y() - 2 * gap;
    for (int i = 0; i < 5; ++i)
        painter.drawLine(QPointF(rect.left(), top + i * gap), QPointF(rect.right(), top + i * gap));
    // save and restore keep the antialiasing and the pen from leaking into the caller's painter.
    painter.restore();
}

// ID selectors tie this sheet to the named widgets of the login screen. Its role rules use =
// rather than ~=, so they match only a role that is exactly that word. The multi-argument arg
// fills %1 to %6 in one pass, so a value that contains % is not substituted again.
const QString &AppTheme::loginScreenStyle() {
    static const QString style = [] {
        const ColorScheme &c = colors();
        const QString accentName = rgb(accent());
        return QStringLiteral(
                   "#loginCard { background: white; border-radius: %6px; }"
                   "#loginScrollArea, #loginContent { background: transparent; }"
                   "#loginTitle { color: #3B2414; }"
                   "#loginSubtitle { color: %1; font-size: 15px; }"
                   "QLabel[role=\"fieldLabel\"] { color: %1; font-size: 13px; font-weight: 600; }"
                   "QLabel[role=\"fieldError\"] { color: %2; font-size: 12px; }"
                   "QLabel[role=\"error\"] { color: %2; }"
                   "QLineEdit:focus { border: 2px solid %3; padding: 7px 9px; }"
                   "QLineEdit[invalid=\"true\"] { border: 1px solid %2; }"
                   "QLineEdit[invalid=\"true\"]:focus { border: 2px solid %2; }"
                   "#verificationNotice { background: #F1F6FD; border: 2px solid %4; border-radius: 12px; }"
                   "#verificationNotice QLabel { color: #2A3A4F; }"
                   "#verificationNotice QLabel[role=\"noticeTitle\"] { color: %4; font-size: 17px; font-weight: 700; }"
                   "#spamWarning { background: #FFF7E6; border: 1px solid #F3C26B; border-radius: 8px; }"
                   "#spamWarning QLabel { color: #6B4A12; }"
                   "#spamWarning QLabel[role=\"warningTitle\"] { color: %5; font-weight: 700; }"
                   "#errorBox { background: #FDECEA; border: 1px solid %2; border-radius: 10px; }"
                   "QLabel[role=\"errorTitle\"] { color: %2; font-weight: 700; font-size: 15px; }"
                   "#spamWarning QLabel[role=\"warningTitle\"] { font-size: 14px; }")
            .arg(rgb(c.onSurfaceVariant), rgb(c.error), accentName, rgb(information()), rgb(warning()),
                 QString::number(kCardRadius));
    }();
    return style;
}

// The white fill is translucent so the bar reads on a dark ground. Zero-height add-line and
// sub-line hide the arrow buttons, and because the sheet is set on a widget it overrides the
// global scrollbar rules only inside that widget.
const QString &AppTheme::scrollBarOnDarkStyle() {
    static const QString style = QStringLiteral(
        "QScrollBar:vertical { background: rgba(255, 255, 255, 16); width: 12px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 4px; min-height: 40px; "
        "margin: 2px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 140); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    return style;
}


// This gives a transparent tool button with a rounded translucent white highlight on hover and on
// press, for use on dark grounds.
const QString &AppTheme::iconButtonOnDarkStyle() {
    static const QString style = QStringLiteral(
        "QToolButton { border: none; border-radius: 20px; padding: 7px; background: transparent; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 30); }"
        "QToolButton:pressed { background: rgba(255, 255, 255, 55); }");
    return style;
}

// The focus border uses the primary button fill, and switches to a fixed second colour when the
// widget's verdict property is "correct". As with setRole, the widget must be repolished after
// verdict changes before the rule applies.
const QString &AppTheme::captchaAnswerStyle() {
    static const QString style =
        QStringLiteral("QLineEdit:focus { border: 2px solid %1; padding: 7px 9px; }"
                       "QLineEdit[verdict=\"correct\"]:focus { border: 2px solid %2; }")
            .arg(rgb(QColor::fromRgba(kPrimaryButtonFill)), rgb(QColor(0x2E, 0x7D, 0x32)));
    return style;
}

bool AppTheme::registerFonts() {
    // Runs once; later calls return the first outcome and do not try again.
    static const bool registered = [] {
        // The font file lives in the application's resources, so these must be registered before
        // the font can be loaded.
        Assets::registerResources();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MorrisRoman.otf"));
        // addApplicationFont returns -1 when the font cannot be loaded; that case and a font with
        // no families both return false and leave the display family without a substitution.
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
    // The font must be registered before the sheet is installed, because the sheet's role rules
    // ask for the display family by name.
    registerFonts();
    // The text face has no emoji of its own, so emoji come from the colour font rather
    // than from a monochrome face further down the fallback list.
    QFont base = QApplication::font();
    base.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Noto Color Emoji")});
    QApplication::setFont(base);
    QApplication::setPalette(palette());
    // Menu entries take their text colour from the palette rather than the sheet, so that a
    // single entry can be coloured (widgets/menu.h).
    const ColorScheme &c = colors();
    QPalette menu = palette();
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text, QPalette::HighlightedText})
        menu.setColor(role, c.onSurface);
    // A palette set for a class name applies only to QMenu and its subclasses; every other widget
    // keeps the palette set above.
    QApplication::setPalette(menu, "QMenu");
    // The global sheet is built on first use and installed for the whole application; widgets
    // given their own sheets override it locally.
    qApp->setStyleSheet(styleSheet());
}

}  // namespace tremolark

/*
 * Checks the application theme against what actually gets drawn: the colour scheme's contrast
 * ratios, the embedded font, the colours each role takes from the style sheet, whether the sheet
 * parses, and the painted pixels of buttons, check boxes, sliders and menus. Small helpers compute
 * WCAG contrast, compare colours channel by channel within a tolerance, and count matching pixels
 * in a grabbed image. The Themed fixture applies the theme to the whole application before each of
 * its tests, so widgets built there pick up the global sheet and palette. Many checks sample
 * pixels at fixed points, so they rely on the widget sizes set just before.
 */
#include "qt_printers.h"
#include "utils/app_theme.h"
#include "widgets/menu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using tremolark::AppTheme;

namespace {

// WCAG relative luminance. Each sRGB channel in 0..1 is linearised: at or below 0.03928 it is
// divided by 12.92, otherwise it goes through the 2.4 power curve. The three channels are then
// weighted, so black gives 0 and white gives 1.
double luminance(const QColor &c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Adds 0.05 to the lighter and the darker luminance and divides one by the other. The result runs
// from 1 for equal colours to 21 for black on white (1.05 / 0.05), and the order of the two
// arguments does not matter.
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// True when each of red, green and blue differs by at most tolerance, in 0..255 units; alpha is
// ignored. With the default of 6, (100,100,100) matches (106,94,100) but not (107,100,100).
bool near(const QColor &a, const QColor &b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Renders the widget with grab() and reads one pixel in widget coordinates, so the widget must
// already have its final size.
QColor pixel(QWidget &widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

// Counts the pixels of `box` in `image` that are close to `colour`.
int count(const QImage &image, QRect box, const QColor &colour, int tolerance = 40) {
    // Both edges of the box are included, because QRect's right() and bottom() are the last column
    // and row; a 10 x 10 box visits 100 pixels.
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            n += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// Each test using this fixture starts with the theme applied to the application, so its widgets
// need no styling call of their own.
class Themed : public ::testing::Test {
protected:
    void SetUp() override { AppTheme::applyToApplication(); }
};

}  // namespace

// The family name MorrisRoman must resolve to the embedded face Spira, both on its own and on a
// button given the primary style. Registration is asserted first because nothing after it can hold
// without the fonts.
TEST(AppTheme, MorrisRomanResolvesToTheEmbeddedFaceInStyledButtons) {
    ASSERT_TRUE(AppTheme::registerFonts());
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("MorrisRoman"))).family(), QStringLiteral("Spira"));

    QPushButton button(QStringLiteral("Start Generation"));
    AppTheme::applyPrimaryButtonStyle(&button);
    // Polishing applies the style now, so font() already carries the style's family and weight
    // without the button being shown.
    button.ensurePolished();
    EXPECT_EQ(QFontInfo(button.font()).family(), QStringLiteral("Spira"));
    EXPECT_GE(button.font().weight(), QFont::DemiBold);
}

TEST(AppTheme, GeneratedSchemeKeepsTheSeedHueAndReadableText) {
    const tremolark::ColorScheme &c = AppTheme::colors();
    const QColor seed = QColor::fromRgba(AppTheme::kSeedColor);
    // HSL hue is in 0..1, so a tolerance of 0.01 allows about 3.6 degrees of drift from the seed.
    EXPECT_NEAR(c.primary.hslHueF(), seed.hslHueF(), 0.01);
    // Text and controls must stay readable on the surface (WCAG AA: 4.5:1).
    EXPECT_GE(contrast(c.onSurface, c.surface), 7.0);
    EXPECT_GE(contrast(c.onSurfaceVariant, c.surface), 4.5);
    EXPECT_GE(contrast(c.primary, c.surface), 4.5);
    EXPECT_GE(contrast(c.onPrimary, c.primary), 4.5);
    // The primary button's fill is a constant separate from the scheme, so it gets its own check
    // against its white label.
    EXPECT_GE(contrast(Qt::white, QColor::fromRgba(AppTheme::kPrimaryButtonFill)), 4.5);
    // White labels on the notices and the red buttons, red text on the error box.
    EXPECT_GE(contrast(Qt::white, c.success), 4.5);
    EXPECT_GE(contrast(Qt::white, c.error), 4.5);
    EXPECT_GE(contrast(Qt::white, c.inverseSurface), 4.5);
    EXPECT_GE(contrast(c.error, c.errorContainer), 4.5);
    // onDark text on the dark page is held to 7:1, the stricter level, as onSurface is above.
    EXPECT_GE(contrast(c.onDark, c.darkBackground), 7.0);
}

TEST_F(Themed, PrimaryButtonHasTheBrownFillAndAWhiteLabel) {
    QPushButton button(QStringLiteral("I Understand"));
    AppTheme::applyPrimaryButtonStyle(&button);
    // A fixed size makes the sampled point below fall where no label text is drawn.
    button.resize(240, 48);
    button.show();
    // The point (6, 24) is near the left edge and halfway down the 48-pixel height, clear of the
    // centred label. Tolerance 2 allows only rounding.
    EXPECT_TRUE(near(pixel(button, {6, 24}), QColor::fromRgba(AppTheme::kPrimaryButtonFill), 2));
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::white));
    EXPECT_EQ(button.font().weight(), QFont::DemiBold);
    EXPECT_EQ(QFontInfo(button.font()).family(), QStringLiteral("Spira"));
    const QImage image = button.grab().toImage();
    // More than 20 near-white pixels (tolerance 30) show that the label was actually painted
    // white, not only that the palette says so.
    EXPECT_GT(count(image, image.rect(), Qt::white, 30), 20) << "the label is drawn in white";
}

// Every widget gets its role's colours from the application style sheet.
TEST_F(Themed, WidgetsTakeTheColoursOfTheirRoles) {
    const tremolark::ColorScheme &c = AppTheme::colors();
    enum class Check { Text, Background };
    // One row per role. make builds a fresh widget; check picks whether the palette's text colour
    // or a painted background pixel is compared; expected is the colour the role must give.
    struct Case {
        const char *name;
        const char *role;
        std::function<QWidget *()> make;
        Check check;
        QColor expected;
    };
    auto label = [] { return new QLabel(QStringLiteral("Login Error")); };
    auto frame = [] { return new QFrame; };
    auto button = [] { return new QPushButton(QStringLiteral("Cancel")); };
    // The danger role appears twice, once for the button's red fill and once for its white label.
    // Each row builds its own widget, so no role carries over from one row to the next.
    const Case cases[] = {
        {"error text", "error", label, Check::Text, c.error},
        {"dimmed text", "dimmed", label, Check::Text, c.onSurfaceVariant},
        {"title", "title", label, Check::Text, c.onSurface},
        {"text on the dark page", "onDark", label, Check::Text, c.onDark},
        {"card", "card", frame, Check::Background, Qt::white},
        {"error box", "errorBox", frame, Check::Background, c.errorContainer},
        {"info box", "infoBox", frame, Check::Background, c.infoContainer},
        {"top bar", "topBar", frame, Check::Background, c.accent},
        {"dark page", "darkScreen", [] { return new QWidget; }, Check::Background, c.darkBackground},
        {"neutral notice", "notice", frame, Check::Background, c.inverseSurface},
        {"success notice", "noticeSuccess", frame, Check::Background, c.success},
        {"failure notice", "noticeFailure", frame, Check::Background, c.error},
        {"danger button", "danger", button, Check::Background, c.error},
        {"danger label", "danger", button, Check::Text, Qt::white},
        {"link", "link", button, Check::Text, c.primary},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Owned here and deleted at the end of each iteration, before the next row's widget is
        // made.
        std::unique_ptr<QWidget> widget(test.make());
        AppTheme::setRole(widget.get(), test.role);
        widget->resize(200, 60);
        widget->show();
        widget->ensurePolished();
        if (test.check == Check::Text) {
            // Buttons draw their text in ButtonText and labels in WindowText, so the colour read
            // depends on the widget's class.
            const QPalette::ColorRole text =
                qobject_cast<QPushButton *>(widget.get()) ? QPalette::ButtonText : QPalette::WindowText;
            const QColor shown = widget->palette().color(text);
            // Palette colours differ from the scheme only by rounding, hence tolerance 1; the
            // shown colour's name is printed on failure.
            EXPECT_TRUE(near(shown, test.expected, 1)) << shown.name().toStdString();
        } else {
            // Left of any label, inside the padding and clear of the rounded corners.
            const QColor shown = pixel(*widget, {10, 30});
            // Painted fills may differ slightly from the scheme through blending, so tolerance 2
            // is allowed here.
            EXPECT_TRUE(near(shown, test.expected, 2)) << shown.name().toStdString();
        }
    }
}

TEST_F(Themed, RolesCombineAndARoleSetLaterRestylesTheChildren) {
    QLabel both(QStringLiteral("Login Error"));
    // Two roles in one space-separated string: the colour comes from error and the bold weight
    // from strong.
    AppTheme::setRole(&both, "error strong");
    both.ensurePolished();
    EXPECT_TRUE(near(both.palette().color(QPalette::WindowText), AppTheme::colors().error, 1));
    EXPECT_EQ(both.font().weight(), QFont::Bold);

    // The bar's label is white by the bar's role, which arrives after both are shown.
    QFrame bar;
    auto *title = new QLabel(QStringLiteral("Moss Wren's Tremolark"), &bar);
    (new QVBoxLayout(&bar))->addWidget(title);
    bar.show();
    // Before the bar has a role, its child label is not white.
    EXPECT_NE(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    AppTheme::setRole(&bar, "topBar");
    // Only the parent's role changes, yet the child's palette must change at once without another
    // polish, so setRole has to restyle the widget's descendants.
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    AppTheme::setRole(&bar, "card");
    // Switching the bar to card removes the white again, so a role's effect lasts only while the
    // role is set.
    EXPECT_NE(title->palette().color(QPalette::WindowText), QColor(Qt::white));

    QPushButton link(QStringLiteral("Terms and License Agreement"));
    // linkOnDark must give an underlined font and a pointing-hand cursor, and role() must return
    // the string exactly as it was set.
    AppTheme::setRole(&link, "linkOnDark");
    link.ensurePolished();
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(AppTheme::role(&link), QStringLiteral("linkOnDark"));
}

// A slip in the sheet (a placeholder left unfilled, a rule Qt cannot parse, a missing icon)
// silently drops styling from the whole application.
TEST_F(Themed, StyleSheetIsCompleteAndParses) {
    const QString &sheet = AppTheme::styleSheet();
    // Matches any {Word} left in the sheet, such as a template placeholder that was never
    // substituted.
    EXPECT_FALSE(sheet.contains(QRegularExpression(QStringLiteral("\\{[A-Za-z]+\\}"))));

    QStringList warnings;
    // A lambda converts to a QtMessageHandler only without captures, so the list is reached
    // through a static pointer set just before the handler is installed.
    static QStringList *sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { sink->append(message); });
    QComboBox combo;
    combo.addItems({QStringLiteral("Baroque"), QStringLiteral("Classical")});
    combo.show();
    // Showing and polishing a combo box makes Qt apply the sheet's rules to it, and this is when
    // parse warnings would be emitted.
    combo.ensurePolished();
    // The previous handler comes back right after polishing, so later Qt messages go to the usual
    // handler again.
    qInstallMessageHandler(previous);
    // Any captured message containing "parse" fails the test, and all captured messages are
    // printed.
    EXPECT_TRUE(warnings.filter(QStringLiteral("parse")).isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();

    // Captures the text between url( and the closing bracket, which is the path checked with
    // QFile::exists below.
    const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
    int urls = 0;
    for (const QRegularExpressionMatch &match : url.globalMatch(sheet)) {
        ++urls;
        EXPECT_TRUE(QFile::exists(match.captured(1))) << match.captured(1).toStdString();
    }
    // At least one url must be present, so a sheet without any cannot pass the loop above
    // unchecked.
    EXPECT_GT(urls, 0);
}

TEST_F(Themed, ControlsUseThePrimaryColourForTheirActiveParts) {
    const QColor primary = AppTheme::colors().primary;

    QCheckBox box(QStringLiteral("I agree to the "));
    box.setChecked(true);
    box.resize(200, 30);
    box.show();
    QStyleOptionButton option;
    option.initFrom(&box);
    // The indicator's rectangle comes from the style, using an option initialised from the box, so
    // it matches where the box paints its tick.
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    const QImage checked = box.grab().toImage();
    // More than a third of the indicator must be primary (tolerance 10); for a 16 x 16 indicator
    // that means more than 85 pixels.
    EXPECT_GT(count(checked, indicator, primary, 10), indicator.width() * indicator.height() / 3);
    // Near-white pixels inside the filled indicator are taken to be the check mark.
    EXPECT_GT(count(checked, indicator, Qt::white, 60), 4) << "the white check mark";
    box.setChecked(false);
    // Once unchecked, fewer than 3 primary pixels remain, so the fill belongs to the checked state
    // only.
    EXPECT_LT(count(box.grab().toImage(), indicator, primary, 10), 3);

    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.setValue(75);
    slider.resize(300, 30);
    slider.show();
    const QImage track = slider.grab().toImage();
    // Filled up to the handle, the rest in the pale container colour.
    EXPECT_TRUE(near(track.pixelColor(60, 15), primary, 8));
    EXPECT_TRUE(near(track.pixelColor(280, 15), AppTheme::colors().primaryContainer, 8));
}

// The account menu: a disabled first entry and a red "Delete Account".
TEST_F(Themed, MenuDrawsADangerEntryInRed) {
    tremolark::Menu menu;
    QAction *user = menu.addAction(QStringLiteral("User: ada@example.com"));
    user->setEnabled(false);
    menu.addSeparator();
    QAction *reset = menu.addAction(QStringLiteral("Reset Password"));
    menu.addSeparator();
    QAction *remove = menu.addAction(QStringLiteral("Delete Account"));
    // The role is set on the action rather than on a widget, and only Delete Account gets danger.
    tremolark::Menu::setRole(remove, "danger");
    menu.popup(QPoint(10, 10));
    // The menu must be exposed before grab() paints its real contents.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

    const QImage image = menu.grab().toImage();
    const QColor red = AppTheme::colors().error;
    // Each count is limited to one action's geometry. More than 15 red pixels (default tolerance
    // 40) means that entry's text is red, while the other entries must have none.
    EXPECT_GT(count(image, menu.actionGeometry(remove), red), 15);
    EXPECT_EQ(count(image, menu.actionGeometry(reset), red), 0);
    EXPECT_EQ(count(image, menu.actionGeometry(user), red), 0);
    // The disabled entry must show onSurfaceVariant pixels instead, i.e. dimmed text.
    EXPECT_GT(count(image, menu.actionGeometry(user), AppTheme::colors().onSurfaceVariant, 30), 10)
        << "the disabled entry is dimmed";
    menu.close();
}

#include "qt_printers.h"
#include "utils/app_theme.h"

#include <QFontInfo>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

#include <cmath>

using tremolark::AppTheme;

namespace {

double luminance(const QColor &c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(AppTheme, MorrisRomanResolvesToTheEmbeddedFaceInStyledButtons) {
    ASSERT_TRUE(AppTheme::registerFonts());
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("MorrisRoman"))).family(), QStringLiteral("Spira"));

    QPushButton button(QStringLiteral("Start Generation"));
    AppTheme::applyPrimaryButtonStyle(&button);
    button.ensurePolished();
    EXPECT_EQ(QFontInfo(button.font()).family(), QStringLiteral("Spira"));
    EXPECT_GE(button.font().weight(), QFont::DemiBold);
}

TEST(AppTheme, GeneratedSchemeKeepsTheSeedHueAndReadableText) {
    const tremolark::ColorScheme &c = AppTheme::colors();
    const QColor seed = QColor::fromRgba(AppTheme::kSeedColor);
    EXPECT_NEAR(c.primary.hslHueF(), seed.hslHueF(), 0.01);
    // Text and controls must stay readable on the surface (WCAG AA: 4.5:1).
    EXPECT_GE(contrast(c.onSurface, c.surface), 7.0);
    EXPECT_GE(contrast(c.onSurfaceVariant, c.surface), 4.5);
    EXPECT_GE(contrast(c.primary, c.surface), 4.5);
    EXPECT_GE(contrast(c.onPrimary, c.primary), 4.5);
    EXPECT_GE(contrast(Qt::white, QColor::fromRgba(AppTheme::kPrimaryButtonFill)), 4.5);
}

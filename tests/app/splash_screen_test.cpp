#include "log_capture.h"
#include "screens/splash_screen.h"
#include "widgets/activity_spinner.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QString labelText(const QWidget &screen, const char *name) {
    auto *label = screen.findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisible() ? label->text() : QStringLiteral("<missing>");
}

}  // namespace

TEST(SplashScreen, ShowsItsFiveElementsAndLogsItsCreation) {
    LogCapture log;
    tremolark::SplashScreen splash;
    splash.resize(800, 600);
    splash.show();

    EXPECT_EQ(log.developer, (QStringList{QStringLiteral("🚀 SplashScreen: Initialized"),
                                          QStringLiteral("🎨 SplashScreen: Building UI")}));
    auto *badge = splash.findChild<QWidget *>(QStringLiteral("splashBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(labelText(splash, "splashTitle"), QStringLiteral("Tremolark"));
    EXPECT_TRUE(splash.findChild<QLabel *>(QStringLiteral("splashTitle"))->font().bold());
    EXPECT_EQ(labelText(splash, "splashSubtitle"), QStringLiteral("Classical Music Generation with AI"));
    auto *spinner = splash.findChild<tremolark::ActivitySpinner *>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(labelText(splash, "splashCatLine"), QStringLiteral("🐱 Musical cats are preparing their instruments..."));

    // Top to bottom in the listed order.
    const int badgeY = badge->mapTo(&splash, QPoint()).y();
    const int titleY = splash.findChild<QLabel *>(QStringLiteral("splashTitle"))->mapTo(&splash, QPoint()).y();
    const int catY = splash.findChild<QLabel *>(QStringLiteral("splashCatLine"))->mapTo(&splash, QPoint()).y();
    EXPECT_LT(badgeY, titleY);
    EXPECT_LT(spinner->mapTo(&splash, QPoint()).y(), catY);
}

TEST(SplashScreen, EmergencyTimeoutRebuildsOnlyWhileShown) {
    {
        LogCapture log;
        tremolark::SplashScreen splash(nullptr, 30ms);
        splash.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.developer.size() >= 4; }, 2000));
        EXPECT_EQ(log.developer.mid(2), (QStringList{QStringLiteral("⚠️ SplashScreen: Emergency timeout - showing error"),
                                                     QStringLiteral("🎨 SplashScreen: Building UI")}));
        EXPECT_EQ(labelText(splash, "splashTitle"), QStringLiteral("Tremolark"));
    }
    {
        LogCapture log;
        tremolark::SplashScreen splash(nullptr, 30ms);
        splash.show();
        splash.hide();  // the router has replaced it
        QTest::qWait(120);
        EXPECT_EQ(log.developer.size(), 2);
    }
}

/*
 * Tests the splash screen's widgets and its emergency timeout through Qt's object tree. Children
 * are found by object name and checked for visibility, text, font and vertical order, while a
 * LogCapture collects the developer lines the screen logs. The timeout test passes a 30 ms delay
 * to the constructor, spies on the child timer named emergencyTimer, and waits until it has fired
 * once before checking whether the screen built its UI again.
 */
#include "log_capture.h"
#include "screens/splash_screen.h"
#include "support/await.h"
#include "widgets/activity_spinner.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Yields the text only when a QLabel of that object name exists and is visible; otherwise it
// yields "<missing>", so a hidden or absent label fails the text comparison instead of
// dereferencing null.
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

    // Exactly these two lines in this order: any further line logged while constructing or showing
    // the screen fails the comparison.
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
    // One pass leaves the screen shown; the other hides it at once, which stands for the router
    // replacing it before the timeout fires.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "replaced");
        LogCapture log;
        tremolark::SplashScreen splash(nullptr, 30ms);
        auto *timer = splash.findChild<QTimer *>(QStringLiteral("emergencyTimer"));
        ASSERT_NE(timer, nullptr);
        QSignalSpy fired(timer, &QTimer::timeout);
        splash.show();
        if (!shown)
            splash.hide();  // the router has replaced it
        ASSERT_TRUE(tremolark::testing::waitUntil([&] { return fired.count() == 1; }));
        if (shown) {
            // mid(2) skips the two construction lines, so the timeout must add the warning
            // followed by a second "Building UI", which is a rebuild.
            EXPECT_EQ(log.developer.mid(2),
                      (QStringList{QStringLiteral("⚠️ SplashScreen: Emergency timeout - showing error"),
                                   QStringLiteral("🎨 SplashScreen: Building UI")}));
            EXPECT_EQ(labelText(splash, "splashTitle"), QStringLiteral("Tremolark"));
        } else {
            // Hidden, the timer still fires, but the log keeps only the two construction lines: no
            // rebuild happened.
            EXPECT_EQ(log.developer.size(), 2);
        }
    }
}

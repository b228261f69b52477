/*
 * Tests how the developer log filters lines: debugLineFilter called directly, and the installed Qt
 * message handler with each message level, multi-line reports, and category or console output.
 * Each test catches output with LogCapture. The message-handler tests install the handler through
 * InstalledHandler, whose destructor puts back Qt's default handler so that later tests are
 * unaffected.
 */
#include "log_capture.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace {

// Routes Qt's messages through the filters for one test, then restores Qt's default.
struct InstalledHandler {
    InstalledHandler() { tremolark::log::installMessageHandler(); }
    ~InstalledHandler() { qInstallMessageHandler(nullptr); }
};

}  // namespace

// An absent line (nullopt) is rejected just like a noise line. The one kept line is also passed on
// to the developer sink, as the final expectation shows.
TEST(DebugLineFilter, DropsAbsentLinesAndNoiseAndKeepsTheRest) {
    LogCapture log;
    EXPECT_FALSE(tremolark::log::debugLineFilter(std::nullopt));
    EXPECT_FALSE(tremolark::log::debugLineFilter(QStringLiteral("Unsupported operation: Cannot send Null")));
    EXPECT_FALSE(tremolark::log::debugLineFilter(QStringLiteral("x DebugService: Error serving requests y")));
    EXPECT_TRUE(tremolark::log::debugLineFilter(QStringLiteral("🔐 AuthProvider: Starting initialization...")));
    EXPECT_EQ(log.developer, QStringList{QStringLiteral("🔐 AuthProvider: Starting initialization...")});
}

// Only the two noise lines are dropped, one at debug level and one at warning level. The critical
// line is kept even though it reads as a framework error, and the kept lines appear in the order
// they were sent.
TEST(MessageHandler, FiltersQtDebugLinesAndFrameworkErrors) {
    LogCapture log;
    InstalledHandler handler;

    qDebug("Unsupported operation: Cannot send Null");
    qInfo("plain info line");
    qWarning("DebugService: Error serving requests (socket closed)");
    qCritical("QWidget::repaint: Recursive repaint detected");
    qDebug("🎨 SplashScreen: Building UI");

    EXPECT_EQ(log.developer, (QStringList{QStringLiteral("plain info line"),
                                          QStringLiteral("QWidget::repaint: Recursive repaint detected"),
                                          QStringLiteral("🎨 SplashScreen: Building UI")}));
}

TEST(MessageHandler, FrameworkErrorReportIsSilencedWholeWhenAnyLineIsNoise) {
    LogCapture log;
    InstalledHandler handler;

    // A report of several lines goes as one: noise on any line silences all of it.
    qWarning("Exception caught while building\nDebugService: Error serving requests\nstack line");
    EXPECT_TRUE(log.developer.isEmpty());

    // A message with no noise on any line is split at its line break and logged as two separate
    // developer entries.
    qWarning("first line\nsecond line");
    EXPECT_EQ(log.developer, (QStringList{QStringLiteral("first line"), QStringLiteral("second line")}));
}

// A category entry gains the "[Cantorveil]" prefix and keeps text that contains the noise phrase.
// console() writes to the console sink only, so the developer list holds just the category entry.
TEST(MessageHandler, NamedEntriesAndConsoleLinesBypassTheFilter) {
    LogCapture log;
    InstalledHandler handler;

    qCInfo(cantorveil) << "Cannot send Null";
    tremolark::log::console(QStringLiteral("📊 Status: Cannot send Null"));

    EXPECT_EQ(log.developer, QStringList{QStringLiteral("[Cantorveil] Cannot send Null")});
    EXPECT_EQ(log.console, QStringList{QStringLiteral("📊 Status: Cannot send Null")});
}

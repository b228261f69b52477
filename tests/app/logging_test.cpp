#include "utils/logging.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct CapturedLog {
    QStringList lines;
    CapturedLog() {
        tremolark::log::setDeveloperLogSink([this](const QString &line) { lines << line; });
    }
    ~CapturedLog() { tremolark::log::setDeveloperLogSink({}); }
};

}  // namespace

TEST(DebugLineFilter, DropsAbsentLinesAndNoiseAndKeepsTheRest) {
    CapturedLog log;
    EXPECT_FALSE(tremolark::log::debugLineFilter(std::nullopt));
    EXPECT_FALSE(tremolark::log::debugLineFilter(QStringLiteral("Unsupported operation: Cannot send Null")));
    EXPECT_FALSE(tremolark::log::debugLineFilter(QStringLiteral("x DebugService: Error serving requests y")));
    EXPECT_TRUE(tremolark::log::debugLineFilter(QStringLiteral("🔐 AuthProvider: Starting initialization...")));
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("🔐 AuthProvider: Starting initialization...")});
}

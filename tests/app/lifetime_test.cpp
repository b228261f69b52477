// The one lifetime guard and the one way to start a task nobody waits for.

#include "core/lifetime.h"

#include "support/await.h"
#include "support/collected_messages.h"

#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <optional>

using namespace std::chrono_literals;
using tremolark::Guard;
using tremolark::Lifetime;

namespace {

// Checks both ways a guard expires: the owner's destruction at the end of the inner block, and an
// explicit end() on an owner that stays alive.
TEST(Lifetime, GuardsExpireAtTheEndOrWithTheOwnerAndNeverKeepItAlive) {
    std::optional<Guard> copy;
    {
        Lifetime owner;
        const Guard guard = owner.guard();
        // The copy lives outside the block, so the check after the block shows whether a copied
        // guard still reports a live owner once that owner is destroyed.
        copy = guard;
        EXPECT_TRUE(guard);
        EXPECT_FALSE(owner.ended());
    }
    EXPECT_FALSE(*copy) << "destroying the owner ends its guards";

    Lifetime disposed;
    const Guard held = disposed.guard();
    disposed.end();
    EXPECT_TRUE(disposed.ended());
    EXPECT_FALSE(held);
    // A fresh guard is requested after end(), so the ended state holds for later guard() calls
    // too, not only for guards taken earlier.
    EXPECT_FALSE(disposed.guard()) << "a guard taken after the end is expired from the start";
}

// The flag is set before the throw, so it marks that the task reached its end whether it fails or
// not. The sleep keeps the task from finishing before detach returns.
QCoro::Task<int> failAfter(std::chrono::milliseconds wait, bool fail, bool *finished) {
    co_await QCoro::sleepFor(wait);
    *finished = true;
    if (fail)
        throw tremolark::AppException(QStringLiteral("the disk is full"));
    co_return 7;
}

TEST(Detach, RunsTheTaskOnAndLogsOnlyWhatItThrew) {
    tremolark::testing::CollectedMessages messages;
    bool failed = false;
    bool succeeded = false;
    // One failing and one succeeding task show that a log line comes only from a thrown exception,
    // and that it is labelled with the text given to detach.
    tremolark::detach(failAfter(10ms, true, &failed), QStringLiteral("Saver: writing"));
    tremolark::detach(failAfter(10ms, false, &succeeded), QStringLiteral("Saver: reading"));
    EXPECT_FALSE(failed || succeeded) << "detach does not wait";

    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return failed && succeeded; }));
    // One more event pass runs anything the failing task's handling left queued before the lines
    // are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.lines.size(), 1) << messages.lines.join(u'\n').toStdString();
    EXPECT_EQ(messages.lines.first(),
              QStringLiteral("⚠️ Saver: writing failed with nobody waiting for it: Exception: the disk is full"));
}

}  // namespace

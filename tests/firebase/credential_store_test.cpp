// The OS credential store where none can be reached: nothing is kept, one debug line says so.

#include "firebase/credential_store.h"
#include "support/await.h"
#include "support/collected_messages.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

using tremolark::testing::await;

TEST(KeychainCredentialStoreTest, WithoutAReachableStoreNothingIsKeptAndOneLineSaysSo) {
    // No session bus: an address where nothing listens, so that no real store is touched and
    // none is started for the display either. Read when the store first reaches for the bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tremolark-no-bus");
    tremolark::testing::CollectedMessages messages;
    auto store = firebase::makeKeychainCredentialStore(QStringLiteral("tremolark-test-") + QUuid::createUuid().toString(QUuid::Id128));
    std::optional<QByteArray> read;
    try {
        await(store->write(QStringLiteral("user"), QByteArrayLiteral("{}")));
        read = await(store->read(QStringLiteral("user")));
        await(store->remove(QStringLiteral("user")));
    } catch (const std::exception &failure) {
        ADD_FAILURE() << "an unreachable store is no failure: " << failure.what();
    }

    EXPECT_FALSE(read);
    EXPECT_EQ(messages.countContaining(QStringLiteral("no credential store is available")), 1);
}

}  // namespace

// The OS credential store where none can be reached: nothing is kept, one debug line says so.

#include "firebase/credential_store.h"
#include "support/await.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

using tremolark::testing::await;

QStringList *s_messages = nullptr;

void collect(QtMsgType, const QMessageLogContext &, const QString &message) { s_messages->append(message); }

TEST(KeychainCredentialStoreTest, WithoutAReachableStoreNothingIsKeptAndOneLineSaysSo) {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus is present; this test does not touch a real credential store";
    QStringList messages;
    s_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(collect);

    auto store = firebase::makeKeychainCredentialStore(QStringLiteral("tremolark-test-") + QUuid::createUuid().toString(QUuid::Id128));
    std::optional<QByteArray> read;
    try {
        await(store->write(QStringLiteral("user"), QByteArrayLiteral("{}")));
        read = await(store->read(QStringLiteral("user")));
        await(store->remove(QStringLiteral("user")));
    } catch (const std::exception &failure) {
        ADD_FAILURE() << "an unreachable store is no failure: " << failure.what();
    }
    qInstallMessageHandler(previous);
    s_messages = nullptr;

    EXPECT_FALSE(read);
    EXPECT_EQ(messages.filter(QStringLiteral("no credential store is available")).size(), 1);
}

}  // namespace

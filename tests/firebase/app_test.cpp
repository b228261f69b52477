// The default app: options it refuses, one default app at a time.

#include "firebase/app.h"
#include "firebase/credential_store.h"
#include "firebase/firebase_exception.h"
#include "support/await.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace tremolark::testing;
using firebase::App;
using ::testing::HasSubstr;

// Each test may leave a default app behind, and only one default app can exist at a time, so
// TearDown deletes it; without that, the next test's initializeApp would be refused as a
// duplicate.
class AppTest : public ::testing::Test {
protected:
    void TearDown() override { App::deleteDefault(); }

    // The baseline the app accepts; the refusal cases change one field of a fresh copy, so any
    // refusal is down to that field alone.
    static firebase::FirebaseOptions options() {
        return {QStringLiteral("app-test-key"), QStringLiteral("1:0:web:0"), QStringLiteral("0"),
                QStringLiteral("demo-tremolark"), QStringLiteral("demo-tremolark.appspot.com")};
    }
    static firebase::ServiceSettings settings() {
        firebase::ServiceSettings settings;
        // Both emulator hosts are loopback with an explicit port, the form the checks accept; the
        // refused cases swap in a remote host or a host without a port.
        settings.authEmulatorHost = QStringLiteral("127.0.0.1:9");
        settings.firestoreEmulatorHost = QStringLiteral("127.0.0.1:9");
        // settings() makes a new in-memory store on each call, so no test shares stored
        // credentials with another.
        settings.credentialStore = std::make_shared<firebase::MemoryCredentialStore>();
        return settings;
    }
};

TEST_F(AppTest, ReadingTheDefaultAppWithoutOneFailsWithNoApp) {
    try {
        // instance() throws when there is no default app, so reaching the next line means it
        // returned an app.
        App::instance();
        ADD_FAILURE() << "no default app exists";
    } catch (const firebase::FirebaseException &failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("no-app"));
        EXPECT_THAT(failure.text().toStdString(), HasSubstr("[core/no-app] "));
    }
}

TEST_F(AppTest, OptionsItCannotWorkWithAreRefused) {
    struct Case {
        const char *what;
        std::function<void(firebase::FirebaseOptions &, firebase::ServiceSettings &)> spoil;
    };
    const std::vector<Case> cases = {
        {"empty API key", [](auto &o, auto &) { o.apiKey.clear(); }},
        {"empty project id", [](auto &o, auto &) { o.projectId.clear(); }},
        {"project id with a path", [](auto &o, auto &) { o.projectId = QStringLiteral("p/../q"); }},
        {"project id with a letter beyond ASCII", [](auto &o, auto &) { o.projectId = QStringLiteral("pr\u00F6ject"); }},
        {"project id with a space", [](auto &o, auto &) { o.projectId = QStringLiteral("demo project"); }},
        {"project id with a backslash path", [](auto &o, auto &) { o.projectId = QStringLiteral("p\\..\\q"); }},
        {"project id ending in a line break", [](auto &o, auto &) { o.projectId = QStringLiteral("demo-tremolark\n"); }},
        {"remote Auth emulator", [](auto &, auto &s) { s.authEmulatorHost = QStringLiteral("auth.example.com:9099"); }},
        {"Firestore emulator without port", [](auto &, auto &s) { s.firestoreEmulatorHost = QStringLiteral("localhost"); }},
        {"no time for requests", [](auto &, auto &s) { s.requestTimeout = std::chrono::milliseconds(0); }},
    };
    // options() and settings() are rebuilt for each case, so the spoiling from one case does not
    // carry into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto o = options();
        auto s = settings();
        c.spoil(o, s);
        EXPECT_THAT(failureOf(App::initializeApp(o, s)).toStdString(), HasSubstr("[core/invalid-options] "));
        // A refused initializeApp must leave no default app behind; instance() is wrapped in a
        // coroutine so failureOf can catch what it throws.
        EXPECT_THAT(failureOf([]() -> QCoro::Task<> { App::instance(); co_return; }()).toStdString(),
                    HasSubstr("[core/no-app] "));
    }
}

TEST_F(AppTest, ProjectIdsOfEveryFormAreAccepted) {
    // These cover a domain-scoped id with a colon, dot and underscore, and two-character ids with
    // capitals and digits.
    for (const char *id : {"demo-tremolark", "example.com:score_lab-2", "A9", "Zz0"}) {
        SCOPED_TRACE(id);
        auto o = options();
        o.projectId = QString::fromLatin1(id);
        App *app = await(App::initializeApp(o, settings()));
        EXPECT_EQ(app, &App::instance());
        // Deleted before the next id; a second initializeApp would otherwise be refused as a
        // duplicate.
        App::deleteDefault();
    }
}

TEST_F(AppTest, ASecondDefaultAppIsRefusedAndTheFirstStays) {
    App *first = await(App::initializeApp(options(), settings()));
    EXPECT_EQ(&App::instance(), first);
    EXPECT_THAT(failureOf(App::initializeApp(options(), settings())).toStdString(), HasSubstr("[core/duplicate-app] "));
    EXPECT_EQ(&App::instance(), first);

    App::deleteDefault();
    EXPECT_THAT(failureOf([]() -> QCoro::Task<> { App::instance(); co_return; }()).toStdString(), HasSubstr("[core/no-app] "));
    // Once the default app is deleted, a new one can be made again.
    EXPECT_TRUE(await(App::initializeApp(options(), settings())));
}

}  // namespace

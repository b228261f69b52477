// The Identity Toolkit and secure-token answers as our Firebase client reads them: sign-in
// (the sign-in answer, then the account data), bringing back a remembered user at start
// (from the credential store alone), a forced token refresh, a reload and the
// password-reset mail; and what the credential store holds, read at start. Whatever the peer answers, a call completes or fails with a
// "[firebase_auth/...]" failure; a session exists only with what the answers said, and the
// credential store holds the refresh token of the session and nothing else.

#include "fuzz_support.h"

#include "firebase/app.h"
#include "firebase/auth.h"
#include "firebase/credential_store.h"

#include <nlohmann/json.hpp>

namespace {

using tremolark::fuzz::CannedAnswer;
using tremolark::fuzz::expect;
using tremolark::fuzz::runToEnd;
using tremolark::fuzz::toStd;
using Json = nlohmann::json;

const QString kStoreKey = QStringLiteral("firebase_auth:demo-fuzz");
const QByteArray kRemembered = R"({"uid":"u1","refreshToken":"r1","email":"a@b.c"})";
const CannedAnswer kTokens{200, "application/json",
                           R"({"user_id":"u1","id_token":"id-1","refresh_token":"r1","expires_in":"3600"})"};
const CannedAnswer kAccount{200, "application/json", R"({"users":[{"localId":"u1","email":"a@b.c"}]})"};

// RestoreStored: what the credential store holds is the input, the service answers as usual.
enum class Call { SignIn, Restore, Refresh, Reload, PasswordReset, RestoreStored };
constexpr Call kCalls[] = {Call::SignIn, Call::Restore,       Call::Refresh,
                           Call::Reload, Call::PasswordReset, Call::RestoreStored};

tremolark::fuzz::CannedPeer &peer() {
    tremolark::fuzz::application();
    static auto *instance = new tremolark::fuzz::CannedPeer;
    return *instance;
}

firebase::App *start(std::shared_ptr<firebase::MemoryCredentialStore> store) {
    firebase::ServiceSettings settings;
    settings.authEmulatorHost = peer().hostPort();
    settings.firestoreEmulatorHost = peer().hostPort();
    settings.credentialStore = std::move(store);
    settings.requestTimeout = std::chrono::seconds(20);
    const auto started = runToEnd(firebase::App::initializeApp(
        {QStringLiteral("fuzz-key"), QStringLiteral("1:0:web:0"), QStringLiteral("0"), QStringLiteral("demo-fuzz"), {}},
        settings));
    expect(started.value.has_value(), "the app did not start: " + toStd(started.failure.value_or(QString())));
    return *started.value;
}

// A text member of a JSON answer, when the body is one.
std::optional<std::string> textIn(const QByteArray &body, const char *name) {
    const Json json = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!json.is_object() || !json.contains(name) || !json[name].is_string())
        return std::nullopt;
    return json[name].get<std::string>();
}

// The store holds a session's refresh token, or nothing.
void expectStoreMatches(firebase::App &app, const firebase::MemoryCredentialStore &store) {
    const auto user = app.auth().currentUser();
    const auto entry = store.entries.find(kStoreKey);
    expect(store.entries.size() <= 1, "the store holds more than the session");
    if (entry == store.entries.end())
        return;
    const Json blob = Json::parse(entry->second.constBegin(), entry->second.constEnd(), nullptr, false);
    expect(blob.is_object() && blob.contains("refreshToken") && blob["refreshToken"].is_string() &&
               !blob["refreshToken"].get<std::string>().empty(),
           "the store holds something other than a refresh token");
    expect(!user || blob.value("uid", "") == toStd(user->uid()), "the store remembers another user than the session");
}

void expectOurFailure(const std::optional<QString> &failure) {
    if (failure)
        expect(failure->startsWith(QStringLiteral("[firebase_auth/")), "a call failed with " + toStd(*failure));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tremolark::fuzz::InputReader input(data, size);
    const Call call = input.pick(kCalls);
    CannedAnswer first{input.pick(tremolark::fuzz::kStatuses), "application/json", {}};
    CannedAnswer second{input.pick(tremolark::fuzz::kStatuses), "application/json", {}};
    first.body = input.part();
    second.body = input.rest();

    auto store = std::make_shared<firebase::MemoryCredentialStore>();
    if (call == Call::RestoreStored)
        store->entries[kStoreKey] = first.body;
    else if (call != Call::SignIn && call != Call::PasswordReset)
        store->entries[kStoreKey] = kRemembered;
    if (call == Call::Restore) {
        peer().setAnswer("token", first);
        peer().setAnswer("accounts:lookup", second);
    } else {
        peer().setAnswer("token", kTokens);
        peer().setAnswer("accounts:lookup", kAccount);
    }
    firebase::App *app = start(store);
    firebase::Auth &auth = app->auth();

    switch (call) {
    case Call::SignIn: {
        peer().setAnswer("accounts:signInWithPassword", first);
        peer().setAnswer("accounts:lookup", second);
        const auto outcome = runToEnd(auth.signInWithEmailAndPassword(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        expectOurFailure(outcome.failure);
        const auto user = auth.currentUser();
        expect(outcome.value.has_value() == user.has_value(), "a sign-in and the session disagree");
        if (user) {
            expect(textIn(first.body, "localId") == toStd(user->uid()), "the session is not the signed-in account");
            expect(textIn(first.body, "refreshToken").has_value(), "a session without a refresh token");
        }
        break;
    }
    case Call::Restore:
        // The start asks the service nothing; whatever it would answer, the user comes back as stored.
        if (const auto user = auth.currentUser())
            expect(user->uid() == QLatin1String("u1"), "another user than the remembered one came back");
        break;
    case Call::Refresh: {
        expect(auth.currentUser().has_value(), "the remembered user did not come back");
        peer().setAnswer("token", first);
        const auto outcome = runToEnd(auth.currentUser()->getIdToken(/*forceRefresh=*/true));
        expectOurFailure(outcome.failure);
        if (outcome.value)
            expect(textIn(first.body, "id_token") == toStd(*outcome.value), "the token is not the one the service gave");
        break;
    }
    case Call::Reload: {
        expect(auth.currentUser().has_value(), "the remembered user did not come back");
        peer().setAnswer("accounts:lookup", first);
        const auto outcome = runToEnd(auth.currentUser()->reload());
        expectOurFailure(outcome.failure);
        if (outcome.value)
            expect(auth.currentUser() && auth.currentUser()->uid() == QLatin1String("u1"), "a reload changed the user");
        break;
    }
    case Call::RestoreStored:
        // Only the user the store names comes back, and only with a refresh token.
        if (const auto user = auth.currentUser()) {
            expect(textIn(first.body, "uid") == toStd(user->uid()), "another user than the stored one came back");
            expect(textIn(first.body, "refreshToken").has_value(), "a user came back without a refresh token");
        }
        break;
    case Call::PasswordReset:
        peer().setAnswer("accounts:sendOobCode", first);
        expectOurFailure(runToEnd(auth.sendPasswordResetEmail(QStringLiteral("a@b.c"))).failure);
        break;
    }
    if (call != Call::Restore && call != Call::RestoreStored)
        expect(peer().requests() >= 1, "the call asked the peer nothing");
    expectStoreMatches(*app, *store);
    firebase::App::deleteDefault();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    peer().clear();
    return 0;
}

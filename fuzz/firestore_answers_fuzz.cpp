// Cloud Firestore's answers as our client reads them: a document read, an equality query
// limited to one result, a merge write and a delete. Whatever the peer answers, a call
// completes or fails with a "[cloud_firestore/...]" failure; a query gives at most its limit.

#include "fuzz_support.h"

#include "firebase/app.h"
#include "firebase/credential_store.h"
#include "firebase/firestore.h"

#include <nlohmann/json.hpp>

namespace {

using tremolark::fuzz::CannedAnswer;
using tremolark::fuzz::expect;
using tremolark::fuzz::runToEnd;
using tremolark::fuzz::toStd;

// The four client calls one input can exercise; the first input byte picks one, as byte() % 4
// indexes kCalls.
enum class Call { Read, Query, MergeWrite, Delete };
constexpr Call kCalls[] = {Call::Read, Call::Query, Call::MergeWrite, Call::Delete};

// Lives for the whole run. The app's auth and Firestore hosts both point at the in-memory peer, so
// every request this target sends is answered with canned bytes.
struct World {
    tremolark::fuzz::CannedPeer peer;
    firebase::App *app = nullptr;

    World() {
        firebase::ServiceSettings settings;
        settings.authEmulatorHost = peer.hostPort();
        settings.firestoreEmulatorHost = peer.hostPort();
        settings.credentialStore = std::make_shared<firebase::MemoryCredentialStore>();
        // The 20 s request timeout stays below the 60 s limit runToEnd waits, so a call that hangs
        // ends as a failure rather than a stuck task.
        settings.requestTimeout = std::chrono::seconds(20);
        auto started = runToEnd(firebase::App::initializeApp(
            {QStringLiteral("fuzz-key"), QStringLiteral("1:0:web:0"), QStringLiteral("0"), QStringLiteral("demo-fuzz"), {}},
            settings));
        // The fuzzer aborts here if initialization failed, since no input could be tested without
        // an app.
        expect(started.value.has_value(), "the app did not start");
        app = *started.value;
    }
};

// The Qt application is made first, so the peer and app are built inside it; the World is made on
// the first input and reused by every later one.
World &world() {
    tremolark::fuzz::application();
    static World *instance = new World;
    return *instance;
}

// An empty optional means the call succeeded and passes; any failure text must carry the client's
// own Firestore prefix.
void expectOurFailure(const std::optional<QString> &failure) {
    if (failure)
        expect(failure->startsWith(QStringLiteral("[cloud_firestore/")), "a call failed with " + toStd(*failure));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    World &w = world();
    tremolark::fuzz::InputReader input(data, size);
    const Call call = input.pick(kCalls);
    // After the call byte, the next byte picks a status (200 is three of the ten choices) and
    // every remaining byte is the body, always labelled JSON.
    CannedAnswer answer{input.pick(tremolark::fuzz::kStatuses), "application/json", input.rest()};
    firebase::Firestore &firestore = w.app->firestore();

    switch (call) {
    case Call::Read: {
        // The peer routes by the last path segment, so the read of users/u1 is answered under
        // "u1"; the delete below shares that route.
        w.peer.setAnswer("u1", answer);
        const auto outcome = runToEnd(firestore.getDocument(QStringLiteral("users"), QStringLiteral("u1")));
        expectOurFailure(outcome.failure);
        if (outcome.value) {
            expect(outcome.value->id == QLatin1String("u1"), "the document read is another one");
            // A document reported missing must carry no fields.
            expect(outcome.value->exists || outcome.value->fields.isEmpty(), "a missing document has fields");
            // What the verification check does with a record it found: copy fields into a write.
            for (const auto &[name, value] : outcome.value->fields) {
                // Each field read must convert back to JSON without throwing and render for the
                // log.
                try {
                    (void)value.toJson();
                } catch (const std::exception &other) {
                    tremolark::fuzz::broken("a field read cannot be written back: " + toStd(name) + ": " + other.what());
                }
                (void)value.toDebugString();
            }
        }
        break;
    }
    case Call::Query: {
        w.peer.setAnswer("documents:runQuery", answer);
        const auto outcome = runToEnd(firestore.queryWhereEqual(
            QStringLiteral("emailVerifications"),
            {{QStringLiteral("email"), QStringLiteral("a@b.c")}, {QStringLiteral("verified"), true}}, 1));
        expectOurFailure(outcome.failure);
        if (outcome.value)
            expect(outcome.value->size() <= 1, "a query gave more than its limit");
        break;
    }
    case Call::MergeWrite:
        w.peer.setAnswer("documents:commit", answer);
        expectOurFailure(runToEnd(firestore.setMerge(QStringLiteral("users"), QStringLiteral("u1"),
                                                     {{QStringLiteral("emailVerified"), true},
                                                      {QStringLiteral("verifiedAt"), firebase::Value::serverTimestamp()}}))
                             .failure);
        break;
    case Call::Delete:
        w.peer.setAnswer("u1", answer);
        expectOurFailure(runToEnd(firestore.deleteDocument(QStringLiteral("users"), QStringLiteral("u1"))).failure);
        break;
    }
    // Every call must reach the peer at least once, whatever it answered.
    expect(w.peer.requests() >= 1, "the call asked the peer nothing");
    // Drops the answers and request counts, so the next input starts from a fresh peer.
    w.peer.clear();
    return 0;
}

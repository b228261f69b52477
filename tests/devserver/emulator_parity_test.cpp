// The same requests to tremolark-devserver (started as a program) and to the official Auth
// emulator: the answers must have the same statuses, field names and error messages.
#include "devserver_support.h"

#include <cstdlib>
#include <functional>
#include <random>
#include <set>

namespace devserver::testing {
namespace {

// What is compared: never a token or code, only shapes and messages.
struct Observation {
    // The set keeps key names sorted, so key order in the JSON never affects equality. The
    // defaulted == compares status, message and keys.
    int status = 0;
    std::string message;
    std::set<std::string> keys;

    bool operator==(const Observation &) const = default;
};

// Used by gtest to print both sides when EXPECT_EQ fails, for example: status 200, keys { email
// idToken }.
std::ostream &operator<<(std::ostream &out, const Observation &o) {
    out << "status " << o.status;
    if (!o.message.empty())
        out << ", message \"" << o.message << "\"";
    out << ", keys {";
    for (const auto &key : o.keys)
        out << " " << key;
    return out << " }";
}

// Only top-level names are taken, each with the prefix added, so key "code" with prefix "error."
// becomes "error.code". A value that is not an object gives an empty set.
std::set<std::string> keysOf(const Json &object, const std::string &prefix = "") {
    std::set<std::string> keys;
    if (object.is_object()) {
        for (const auto &[key, value] : object.items())
            keys.insert(prefix + key);
    }
    return keys;
}

// The state one side carries across steps: the sign-up step fills the tokens, and the steps after
// it reuse them.
struct Target {
    std::string name;
    Http http;
    std::string email;
    std::string idToken;
    std::string refreshToken;
};

// For an error answer only the names inside "error" are compared, and the extra callback is
// skipped. For a success, the top-level names are compared, plus whatever the callback adds.
Observation observe(const Answer &answer, const std::function<void(const Json &, std::set<std::string> &)> &more = {}) {
    Observation o;
    o.status = answer.status;
    o.message = answer.message();
    const Json body = answer.json();
    if (o.message.empty()) {
        o.keys = keysOf(body);
        if (more)
            more(body, o.keys);
    } else {
        o.keys = keysOf(body["error"], "error.");
    }
    return o;
}

// Only claim names and the header's alg value are compared, never token contents. A field that is
// missing or is not a three-part JWT adds nothing.
void addClaims(const Json &body, const char *field, std::set<std::string> &keys) {
    if (const auto claims = jwtClaims(body.value(field, "")))
        keys.merge(keysOf(*claims, "claim."));
    if (const auto header = jwtHeader(body.value(field, "")))
        keys.insert("alg=" + header->value("alg", ""));
}

// The API key query defaults to kKey; passing "" sends the request with no key at all.
Answer call(Target &t, const std::string &operation, const Json &body, const std::string &key = kKey) {
    return t.http.post(kAccounts + operation + key, body);
}

struct Step {
    const char *name;
    std::function<Observation(Target &)> run;
};

// Order matters: later steps use the tokens saved by sign-up, and the last two run after the
// account is deleted. The list is built once and shared.
const std::vector<Step> &steps() {
    static const std::vector<Step> all = {
        {"sign-up",
         [](Target &t) {
             const Answer a = call(t, "signUp", {{"email", t.email}, {"password", "secret-1"}, {"returnSecureToken", true}});
             // The body is parsed twice here; both tokens are kept for lookup, refresh and delete.
             t.idToken = a.json().value("idToken", "");
             t.refreshToken = a.json().value("refreshToken", "");
             return observe(a, [](const Json &b, auto &keys) { addClaims(b, "idToken", keys); });
         }},
        {"sign-up with the same e-mail",
         [](Target &t) { return observe(call(t, "signUp", {{"email", t.email}, {"password", "secret-2"}})); }},
        {"sign-up with a weak password",
         [](Target &t) { return observe(call(t, "signUp", {{"email", "w" + t.email}, {"password", "12345"}})); }},
        {"sign-up with an invalid e-mail",
         [](Target &t) { return observe(call(t, "signUp", {{"email", "not-an-address"}, {"password", "secret-1"}})); }},
        {"sign-up without a password", [](Target &t) { return observe(call(t, "signUp", {{"email", "p" + t.email}})); }},
        {"sign-up with a body that is not an object",
         [](Target &t) { return observe(t.http.postRaw(kAccounts + "signUp" + kKey, "[]", "application/json")); }},
        {"sign-in",
         [](Target &t) {
             const Answer a = call(t, "signInWithPassword",
                                   {{"email", t.email}, {"password", "secret-1"}, {"returnSecureToken", true}});
             return observe(a, [](const Json &b, auto &keys) { addClaims(b, "idToken", keys); });
         }},
        {"sign-in with a wrong password",
         [](Target &t) { return observe(call(t, "signInWithPassword", {{"email", t.email}, {"password", "wrong-1"}})); }},
        {"sign-in with an unknown e-mail",
         [](Target &t) {
             // The "nobody-" prefix gives an address that was never signed up on either side.
             return observe(call(t, "signInWithPassword", {{"email", "nobody-" + t.email}, {"password", "secret-1"}}));
         }},
        {"sign-in with a password of the wrong type",
         [](Target &t) { return observe(call(t, "signInWithPassword", {{"email", t.email}, {"password", {1}}})); }},
        {"sign-in without an API key",
         [](Target &t) {
             // An empty key argument drops the "?key=" query from the path.
             return observe(call(t, "signInWithPassword", {{"email", t.email}, {"password", "secret-1"}}, ""));
         }},
        {"lookup",
         [](Target &t) {
             return observe(call(t, "lookup", {{"idToken", t.idToken}}), [](const Json &b, auto &keys) {
                 // Only the first user is examined, and only if "users" is a non-empty array.
                 if (b.contains("users") && b["users"].is_array() && !b["users"].empty()) {
                     auto user = keysOf(b["users"][0], "users[0].");
                     // The emulator shows a fake hash that spells out the password; ours
                     // keeps such secrets to itself.
                     user.erase("users[0].passwordHash");
                     // The salt is removed along with the hash, so neither side's stored-password
                     // fields enter the comparison.
                     user.erase("users[0].salt");
                     keys.merge(user);
                 }
             });
         }},
        {"lookup without a token", [](Target &t) { return observe(call(t, "lookup", Json::object())); }},
        {"lookup with a token it never issued", [](Target &t) { return observe(call(t, "lookup", {{"idToken", "a.b.c"}})); }},
        {"refresh",
         [](Target &t) {
             // The token endpoint is called with a form-encoded body, using the refresh token
             // saved at sign-up.
             const Answer a = t.http.postRaw(kToken + kKey, "grant_type=refresh_token&refresh_token=" + t.refreshToken,
                                             "application/x-www-form-urlencoded");
             return observe(a, [&t](const Json &b, auto &keys) {
                 // Records whether the refresh token was rotated, not its value, so the two sides
                 // are compared without exposing tokens.
                 keys.insert(b.value("refresh_token", "") == t.refreshToken ? "refresh token kept" : "refresh token new");
                 addClaims(b, "id_token", keys);
             });
         }},
        {"refresh with an unknown token",
         [](Target &t) {
             // This call sends a JSON body instead of a form, with a refresh token neither side
             // issued.
             return observe(t.http.post(kToken + kKey, {{"grant_type", "refresh_token"}, {"refresh_token", "unknown"}}));
         }},
        {"password-reset mail",
         [](Target &t) {
             return observe(call(t, "sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", t.email}}));
         }},
        {"listed reset code",
         [](Target &t) {
             // Lists out-of-band codes for project demo-tremolark; the same path also serves as
             // the liveness check in the test body.
             const Answer a = t.http.get("/emulator/v1/projects/demo-tremolark/oobCodes");
             return observe(a, [&t](const Json &b, auto &keys) {
                 for (const Json &code : b.value("oobCodes", Json::array())) {
                     // Only codes for this run's address count. The comma operator merges their
                     // field names and adds the request type in one statement.
                     if (code.value("email", "") == t.email)
                         keys.merge(keysOf(code, "oobCodes[].")), keys.insert("type=" + code.value("requestType", ""));
                 }
             });
         }},
        {"password-reset mail for an unknown e-mail",
         [](Target &t) {
             return observe(call(t, "sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "nobody-" + t.email}}));
         }},
        {"delete", [](Target &t) { return observe(call(t, "delete", {{"idToken", t.idToken}})); }},
        {"lookup after delete", [](Target &t) { return observe(call(t, "lookup", {{"idToken", t.idToken}})); }},
        {"refresh after delete",
         [](Target &t) {
             // Uses the refresh token kept from sign-up, after the account was deleted.
             return observe(
                 t.http.post(kToken + kKey, {{"grant_type", "refresh_token"}, {"refresh_token", t.refreshToken}}));
         }},
    };
    return all;
}

// Skips when the variable is unset or empty. The last colon splits host from port, and a port that
// is not a number makes stoi throw.
TEST(EmulatorParity, DevServerAnswersLikeTheOfficialAuthEmulator) {
    const char *emulator = std::getenv("TREMOLARK_TEST_AUTH_EMULATOR");
    if (!emulator || !*emulator)
        GTEST_SKIP() << "TREMOLARK_TEST_AUTH_EMULATOR (host:port of the official Auth emulator) is not set; "
                        "scripts/test sets it";
    const std::string hostPort = emulator;
    const auto colon = hostPort.rfind(':');
    ASSERT_NE(colon, std::string::npos) << "TREMOLARK_TEST_AUTH_EMULATOR must be host:port, not " << hostPort;

    Target theirs{"official emulator", Http(hostPort.substr(0, colon), std::stoi(hostPort.substr(colon + 1))), {}, {}, {}};
    const Answer alive = theirs.http.get("/emulator/v1/projects/demo-tremolark/oobCodes");
    // A request that cannot connect yields status 0, so an unreachable emulator fails here before
    // any step runs.
    ASSERT_EQ(alive.status, 200) << "the official Auth emulator at " << hostPort << " does not answer";

    // Port 0 lets the program pick a free port; port() stays 0 if the address line never appeared.
    Program program({"--port", "0", "--no-demo"});
    ASSERT_GT(program.port(), 0) << "tremolark-devserver did not start";
    Target ours{"tremolark-devserver", Http("127.0.0.1", program.port()), {}, {}, {}};

    // The emulator keeps its accounts between runs: a fresh address each time.
    std::random_device random;
    // A random number in the address keeps each run's account new on the emulator, whose accounts
    // persist.
    const std::string email = "parity-" + std::to_string(random()) + "@example.test";
    theirs.email = ours.email = email;

    // Each step runs on the emulator first and then on the dev server, so both targets advance
    // through the same states in step.
    for (const Step &step : steps()) {
        const Observation expected = step.run(theirs);
        const Observation actual = step.run(ours);
        EXPECT_EQ(actual, expected) << "step: " << step.name;
    }
    // The dev server must exit by itself with code 0 after SIGTERM; -1 here means it was killed or
    // did not exit normally.
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace devserver::testing

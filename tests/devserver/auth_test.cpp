/*
 * Tests the development server's account service over HTTP: sign-up, sign-in, lookup, deletion,
 * token refresh, password-reset codes, API-key checks and token expiry. Each test gets a fresh
 * server from ServerTest. Its signUp and signIn helpers return a Session holding the uid, email
 * and tokens, and m_http posts to routes built from kAccounts, kToken and kKey. Tokens are
 * unsigned JWTs that the server accepts only when it issued them. issuedSecrets lists every token
 * and code handed out, so tests can check that none reaches the log.
 */
#include "devserver_support.h"

#include "support/await.h"

#include <algorithm>

namespace devserver::testing {
namespace {

// Returns default options except for the ID token lifetime.
Options withLifetime(std::chrono::seconds lifetime) {
    Options options;
    options.idTokenLifetime = lifetime;
    return options;
}

class AuthTest : public ServerTest {};

TEST_F(AuthTest, SignUpSignInAndLookupDescribeTheSameAccount) {
    const Session created = signUp("Ada@Example.test", "secret-1");
    // Account ids have 28 characters, and the address is stored in lowercase.
    EXPECT_EQ(created.uid.size(), 28u);
    EXPECT_EQ(created.email, "ada@example.test");

    // Sign-in matches the address without regard to case.
    const Answer signIn = m_http->post(kAccounts + "signInWithPassword" + kKey,
                                       {{"email", "ADA@example.test"}, {"password", "secret-1"}, {"returnSecureToken", true}});
    ASSERT_EQ(signIn.status, 200);
    const Json body = signIn.json();
    EXPECT_EQ(body["kind"], "identitytoolkit#VerifyPasswordResponse");
    EXPECT_EQ(body["localId"], created.uid);
    EXPECT_EQ(body["registered"], true);
    // expiresIn is a string of seconds, "3600" by default.
    EXPECT_EQ(body["expiresIn"], "3600");

    const auto header = jwtHeader(body["idToken"]);
    const auto claims = jwtClaims(body["idToken"]);
    ASSERT_TRUE(header && claims);
    // The token is unsigned ("alg": "none"), so only the server's record of issued tokens can tell
    // a genuine one from a copy.
    EXPECT_EQ((*header)["alg"], "none");
    EXPECT_EQ((*claims)["user_id"], created.uid);
    EXPECT_EQ((*claims)["sub"], created.uid);
    EXPECT_EQ((*claims)["email"], "ada@example.test");
    EXPECT_EQ((*claims)["email_verified"], false);
    EXPECT_EQ((*claims)["aud"], "demo-tremolark");
    // exp minus iat equals the default lifetime of 3600 seconds.
    EXPECT_EQ((*claims)["exp"].get<std::int64_t>() - (*claims)["iat"].get<std::int64_t>(), 3600);

    const Answer lookup = m_http->post(kAccounts + "lookup" + kKey, {{"idToken", body["idToken"]}});
    ASSERT_EQ(lookup.status, 200);
    const Json user = lookup.json()["users"][0];
    EXPECT_EQ(user["localId"], created.uid);
    EXPECT_EQ(user["email"], "ada@example.test");
    EXPECT_EQ(user["emailVerified"], false);
    // Lookup never returns the password hash or the salt.
    EXPECT_FALSE(user.contains("passwordHash"));
    EXPECT_FALSE(user.contains("salt"));
}

TEST_F(AuthTest, RefusalsCarryTheServiceMessages) {
    signUp("taken@example.test", "secret-1");
    struct Case {
        const char *name;
        std::string operation;
        std::string body;
        int status;
        std::string message;
    };
    // Each case posts a raw body, and the message must appear both through answer.message() and at
    // error.errors[0].message. Type errors name the JSON path: "/password" for the password field
    // and an empty path for the root. That empty path is why "received.  must be object" has a
    // double space.
    const std::vector<Case> cases = {
        {"e-mail in use, other case", "signUp", R"({"email":"TAKEN@example.test","password":"secret-2"})", 400, "EMAIL_EXISTS"},
        {"weak password", "signUp", R"({"email":"new@example.test","password":"12345"})", 400,
         "WEAK_PASSWORD : Password should be at least 6 characters"},
        {"invalid e-mail", "signUp", R"({"email":"not-an-address","password":"secret-1"})", 400, "INVALID_EMAIL"},
        {"no password", "signUp", R"({"email":"new@example.test"})", 400, "MISSING_PASSWORD"},
        {"no e-mail", "signUp", R"({"password":"secret-1"})", 400, "MISSING_EMAIL"},
        {"wrong password", "signInWithPassword", R"({"email":"taken@example.test","password":"wrong-1"})", 400,
         "INVALID_PASSWORD"},
        {"unknown e-mail", "signInWithPassword", R"({"email":"nobody@example.test","password":"secret-1"})", 400,
         "EMAIL_NOT_FOUND"},
        {"sign-in without password", "signInWithPassword", R"({"email":"taken@example.test"})", 400, "MISSING_PASSWORD"},
        {"password of the wrong type", "signInWithPassword", R"({"email":"taken@example.test","password":true})", 400,
         "Invalid JSON payload received. /password must be string"},
        {"body not JSON", "signInWithPassword", "email=taken@example.test", 400,
         "Invalid JSON payload received. Unexpected token: the body is not valid JSON"},
        {"body not an object", "signUp", R"(["taken@example.test"])", 400, "Invalid JSON payload received.  must be object"},
        {"lookup without token", "lookup", "{}", 400, "MISSING_ID_TOKEN"},
        {"lookup with garbage", "lookup", R"({"idToken":"a.b.c"})", 400, "INVALID_ID_TOKEN"},
        {"delete with garbage", "delete", R"({"idToken":"x"})", 400, "INVALID_ID_TOKEN"},
        {"reset for unknown e-mail", "sendOobCode", R"({"requestType":"PASSWORD_RESET","email":"nobody@example.test"})",
         400, "EMAIL_NOT_FOUND"},
        {"reset without type", "sendOobCode", R"({"email":"taken@example.test"})", 400, "MISSING_REQ_TYPE"},
    };
    for (const Case &c : cases) {
        const Answer answer = m_http->postRaw(kAccounts + c.operation + kKey, c.body, "application/json");
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.message(), c.message) << c.name;
        EXPECT_EQ(answer.json()["error"]["errors"][0]["message"], c.message) << c.name;
    }
}

TEST_F(AuthTest, EveryRouteWantsAnApiKey) {
    const Session session = signUp("keyless@example.test");
    const std::vector<std::pair<std::string, Json>> calls = {
        {kAccounts + "signUp", {{"email", "k2@example.test"}, {"password", "secret-1"}}},
        {kAccounts + "signInWithPassword", {{"email", "keyless@example.test"}, {"password", "secret-1"}}},
        {kAccounts + "lookup", {{"idToken", session.idToken}}},
        {kAccounts + "sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "keyless@example.test"}}},
        {kAccounts + "delete", {{"idToken", session.idToken}}},
        {kToken, {{"grant_type", "refresh_token"}, {"refresh_token", session.refreshToken}}},
    };
    for (const auto &[path, body] : calls) {
        // The key is missing in one call and present but empty in the other, and both count as
        // absent.
        for (const std::string &query : {std::string(), std::string("?key=")}) {
            const Answer answer = m_http->post(path + query, body);
            EXPECT_EQ(answer.status, 403) << path << query;
            EXPECT_EQ(answer.message(), "The request is missing a valid API key.") << path << query;
            EXPECT_EQ(answer.json()["error"]["status"], "PERMISSION_DENIED") << path;
        }
    }
    // Nothing happened without a key: the account is still there.
    EXPECT_EQ(m_http->post(kAccounts + "lookup" + kKey, {{"idToken", session.idToken}}).status, 200);
    // The key may also come as the header the client libraries send.
    EXPECT_EQ(m_http->post(kAccounts + "lookup", {{"idToken", session.idToken}}, {{"X-Goog-Api-Key", "k"}}).status, 200);
}

TEST_F(AuthTest, AcceptsOnlyTokensItIssued) {
    const Session session = signUp("forger@example.test");
    // Same header and claims, one claim changed: without a signature only the record tells.
    auto claims = *jwtClaims(session.idToken);
    // Moving exp 1000 seconds later makes a token that decodes fine but was never issued.
    claims["exp"] = claims["exp"].get<std::int64_t>() + 1000;
    const std::string header = session.idToken.substr(0, session.idToken.find('.'));
    std::string payload = claims.dump();
    // This is the base64url alphabet; no padding is added, matching how JWT segments are written.
    static const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string encoded;
    unsigned buffer = 0;
    int bits = 0;
    // Each byte adds eight bits to buffer. Whenever six or more bits are waiting, the top six are
    // emitted as one character.
    for (unsigned char c : payload) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            encoded += alphabet[(buffer >> bits) & 63];
        }
    }
    // Leftover bits are padded with zeros on the right. For example, after one byte two bits
    // remain, and they are shifted up by four.
    if (bits > 0)
        encoded += alphabet[(buffer << (6 - bits)) & 63];
    // The header segment is reused and the signature segment is left empty.
    const std::string forged = header + "." + encoded + ".";
    // Checks that the forged token decodes to the changed claims, so the refusal below can only
    // come from the server's record.
    ASSERT_EQ(jwtClaims(forged)->at("exp"), claims["exp"]);

    const Answer answer = m_http->post(kAccounts + "lookup" + kKey, {{"idToken", forged}});
    EXPECT_EQ(answer.message(), "INVALID_ID_TOKEN");
    // The genuine token is on record and the forged one is not.
    const auto secrets = m_server->issuedSecrets();
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), session.idToken), secrets.end());
    EXPECT_EQ(std::find(secrets.begin(), secrets.end(), forged), secrets.end());
}

TEST_F(AuthTest, DeletedAccountLosesItsTokens) {
    const Session session = signUp("leaving@example.test");
    const Answer deleted = m_http->post(kAccounts + "delete" + kKey, {{"idToken", session.idToken}});
    ASSERT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.json(), Json({{"kind", "identitytoolkit#DeleteAccountResponse"}}));

    // After deletion, the id token, the refresh token and the password all stop working, each with
    // its own message.
    EXPECT_EQ(m_http->post(kAccounts + "lookup" + kKey, {{"idToken", session.idToken}}).message(), "USER_NOT_FOUND");
    EXPECT_EQ(m_http->post(kAccounts + "delete" + kKey, {{"idToken", session.idToken}}).message(), "USER_NOT_FOUND");
    EXPECT_EQ(m_http->post(kToken + kKey, {{"grant_type", "refresh_token"}, {"refresh_token", session.refreshToken}})
                  .message(),
              "INVALID_REFRESH_TOKEN");
    EXPECT_EQ(m_http->post(kAccounts + "signInWithPassword" + kKey,
                           {{"email", "leaving@example.test"}, {"password", "secret-1"}})
                  .message(),
              "EMAIL_NOT_FOUND");
    // The store no longer has the address either.
    EXPECT_FALSE(m_server->store().accountByEmail("leaving@example.test"));
    // Other services stop taking it too.
    const Answer read = m_http->get("/v1/projects/demo-tremolark/databases/(default)/documents/users/x",
                                    bearer(session.idToken));
    EXPECT_EQ(read.status, 401);
}

TEST_F(AuthTest, RefreshKeepsTheRefreshTokenAndReflectsTheAccountNow) {
    const Session session = signUp("refresh@example.test");
    // The address is marked verified directly in the store after sign-up, which shows whether
    // refresh reads the account afresh.
    m_server->store().setEmailVerified(session.uid, true);

    // The refresh route accepts a form-encoded body here and a JSON body below.
    const Answer form = m_http->postRaw(kToken + kKey, "grant_type=refresh_token&refresh_token=" + session.refreshToken,
                                        "application/x-www-form-urlencoded");
    ASSERT_EQ(form.status, 200) << form.message();
    const Json body = form.json();
    // The refresh token comes back unchanged, and access_token and id_token are the same string.
    EXPECT_EQ(body["refresh_token"], session.refreshToken);
    EXPECT_EQ(body["user_id"], session.uid);
    EXPECT_EQ(body["expires_in"], "3600");
    EXPECT_EQ(body["token_type"], "Bearer");
    EXPECT_EQ(body["access_token"], body["id_token"]);
    // email_verified is true although the sign-up token said false: the claims are built from the
    // account as it is now.
    EXPECT_EQ(jwtClaims(body["id_token"])->at("email_verified"), true);
    EXPECT_EQ(m_http->post(kAccounts + "lookup" + kKey, {{"idToken", body["id_token"]}}).status, 200);

    const Answer json = m_http->post(kToken + kKey, {{"grant_type", "refresh_token"}, {"refresh_token", session.refreshToken}});
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.json()["refresh_token"], session.refreshToken);

    // The grant type is checked before the refresh token, so an empty form reports
    // MISSING_GRANT_TYPE.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"refresh_token=" + session.refreshToken, "MISSING_GRANT_TYPE"},
        {"grant_type=password&refresh_token=" + session.refreshToken, "INVALID_GRANT_TYPE"},
        {"grant_type=refresh_token", "MISSING_REFRESH_TOKEN"},
        {"grant_type=refresh_token&refresh_token=unknown", "INVALID_REFRESH_TOKEN"},
        {"", "MISSING_GRANT_TYPE"},
    };
    for (const auto &[form, message] : refusals) {
        const Answer answer = m_http->postRaw(kToken + kKey, form, "application/x-www-form-urlencoded");
        EXPECT_EQ(answer.status, 400) << message;
        EXPECT_EQ(answer.message(), message);
    }
}

// Long enough for a few requests on a busy machine, short enough to wait out.
class ShortLivedTokensTest : public ServerTest {
protected:
    // Tokens from this server expire three seconds after they are issued.
    ShortLivedTokensTest() : ServerTest(withLifetime(std::chrono::seconds(3))) {}
};

TEST_F(ShortLivedTokensTest, ExpiredTokenIsRefusedUntilRefreshed) {
    const Session session = signUp("brief@example.test");
    const std::string document = "/v1/projects/demo-tremolark/databases/(default)/documents/users/" + session.uid;
    // The answer is 404 rather than 401: the token is accepted, and the user's document simply
    // does not exist yet.
    EXPECT_EQ(m_http->get(document, bearer(session.idToken)).status, 404);
    EXPECT_EQ(m_http->post(kAccounts + "lookup" + kKey, {{"idToken", session.idToken}}).json()["users"][0]["localId"],
              session.uid);

    // waitUntil retries lookup until it reports TOKEN_EXPIRED, and the ASSERT ends the test if
    // waitUntil gives up.
    ASSERT_TRUE(tremolark::testing::waitUntil([&] {
        return m_http->post(kAccounts + "lookup" + kKey, {{"idToken", session.idToken}}).message() == "TOKEN_EXPIRED";
    }));
    EXPECT_EQ(m_http->post(kAccounts + "delete" + kKey, {{"idToken", session.idToken}}).message(), "TOKEN_EXPIRED");
    EXPECT_EQ(m_http->get(document, bearer(session.idToken)).status, 401);

    const Answer refreshed =
        m_http->post(kToken + kKey, {{"grant_type", "refresh_token"}, {"refresh_token", session.refreshToken}});
    ASSERT_EQ(refreshed.status, 200);
    // expires_in reports the configured lifetime of three seconds.
    EXPECT_EQ(refreshed.json()["expires_in"], "3");
    const std::string fresh = refreshed.json()["id_token"];
    // The fresh token differs from the expired one and is accepted again.
    EXPECT_NE(fresh, session.idToken);
    EXPECT_EQ(m_http->get(document, bearer(fresh)).status, 404);
}

TEST_F(AuthTest, DemoAccountIsSeededVerified) {
    const auto demo = m_server->store().accountByEmail("demo@tremolark.test");
    ASSERT_TRUE(demo);
    EXPECT_TRUE(demo->emailVerified);
    // Options().demoPassword is the default password of the seeded account.
    const Session session = signIn("demo@tremolark.test", Options().demoPassword);
    EXPECT_EQ(jwtClaims(session.idToken)->at("email_verified"), true);
    // Its verification is on record in Firestore too, so the app's own check passes at once.
    EXPECT_EQ(m_server->store().document("users", demo->uid).value()["emailVerified"], Json({{"booleanValue", true}}));

    // With seeding turned off, a directly constructed server starts with no accounts.
    Options options;
    options.seedDemoAccount = false;
    DevServer bare(options);
    EXPECT_TRUE(bare.store().accounts().empty());
}

TEST_F(AuthTest, PasswordResetLinkIsMailedListedAndWorksOnce) {
    const Session session = signUp("forgetful@example.test", "old-secret");
    const Answer sent = m_http->post(kAccounts + "sendOobCode" + kKey,
                                     {{"requestType", "PASSWORD_RESET"}, {"email", "Forgetful@example.test"}});
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(sent.json(), Json({{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"},
                                 {"email", "forgetful@example.test"}}));

    // The listing returns codes for this project only, so another project's list is empty.
    const Answer listed = m_http->get("/emulator/v1/projects/demo-tremolark/oobCodes");
    ASSERT_EQ(listed.status, 200);
    const Json codes = listed.json()["oobCodes"];
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0]["email"], "forgetful@example.test");
    EXPECT_EQ(codes[0]["requestType"], "PASSWORD_RESET");
    const std::string code = codes[0]["oobCode"];
    const std::string link = codes[0]["oobLink"];
    // The link's query holds mode, lang, oobCode and apiKey, in that order.
    EXPECT_EQ(link, m_server->baseUrl() + "/emulator/action?mode=resetPassword&lang=en&oobCode=" + code +
                        "&apiKey=fake-api-key");
    EXPECT_EQ(m_server->oobCodes().at(0).oobCode, code);
    EXPECT_TRUE(m_http->get("/emulator/v1/projects/another-project/oobCodes").json()["oobCodes"].empty());

    // The log says where the mail is; the one-time code stays out of it.
    const auto lines = logLines();
    // There is exactly one log line, naming the address, the subject and the mailbox but not the
    // code.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "📬 Mail for forgetful@example.test (Reset your password): read it at " + m_server->baseUrl() +
                            "/mailbox");
    ASSERT_EQ(m_server->mails().size(), 1u);
    // The mailed link adds a newPassword placeholder for the user to replace.
    EXPECT_EQ(m_server->mails()[0].link, link + "&newPassword=NEW_PASSWORD_HERE");
    const Answer mailbox = m_http->get("/mailbox");
    EXPECT_EQ(mailbox.status, 200);
    // The mailbox page is HTML, so the & between parameters appears there as &amp;.
    EXPECT_NE(mailbox.body.find("oobCode=" + code + "&amp;apiKey=fake-api-key"), std::string::npos);
    const auto secrets = m_server->issuedSecrets();
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), code), secrets.end());

    const std::string action = link.substr(m_server->baseUrl().size());
    // The placeholder itself is refused, a real password is set, and the code then fails when used
    // again.
    EXPECT_EQ(m_http->get(action + "&newPassword=NEW_PASSWORD_HERE").status, 400);
    EXPECT_EQ(m_http->get(action + "&newPassword=new-secret").status, 200);
    EXPECT_EQ(m_http->get(action + "&newPassword=other-secret").status, 400);
    // The new password works, and the old one is refused with INVALID_PASSWORD.
    signIn("forgetful@example.test", "new-secret");
    EXPECT_EQ(m_http->post(kAccounts + "signInWithPassword" + kKey,
                           {{"email", "forgetful@example.test"}, {"password", "old-secret"}})
                  .message(),
              "INVALID_PASSWORD");
}

TEST_F(AuthTest, IssuedSecretsHoldEveryTokenHandedOutAndTheLogNone) {
    const Session first = signUp("secrets@example.test");
    const Session second = signIn("secrets@example.test", "secret-1");
    // The refresh uses first's refresh token after second has signed in, which issues one more id
    // token.
    const Answer refreshed =
        m_http->post(kToken + kKey, {{"grant_type", "refresh_token"}, {"refresh_token", first.refreshToken}});
    m_http->post(kAccounts + "sendOobCode" + kKey, {{"requestType", "PASSWORD_RESET"}, {"email", first.email}});
    // Deleting the account after the tokens were issued still leaves them listed in issuedSecrets.
    m_http->post(kAccounts + "delete" + kKey, {{"idToken", second.idToken}});

    const auto secrets = m_server->issuedSecrets();
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    for (const std::string &token : {first.idToken, first.refreshToken, second.idToken, second.refreshToken,
                                     refreshed.json()["id_token"].get<std::string>()}) {
        EXPECT_NE(std::find(secrets.begin(), secrets.end(), token), secrets.end());
        for (const std::string &line : lines)
            EXPECT_EQ(line.find(token), std::string::npos);
    }
    // Beyond the listed tokens, every secret the server recorded, including the reset code, must
    // be absent from every log line.
    for (const std::string &secret : secrets)
        for (const std::string &line : lines)
            EXPECT_EQ(line.find(secret), std::string::npos);
}

TEST_F(AuthTest, ConcurrentSignUpsOfOneAddressCreateOneAccount) {
    std::vector<std::thread> threads;
    std::atomic<int> created{0};
    // Eight threads sign up the same address at once, each through its own Http connection.
    // Exactly one of them may get 200.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            Http http("127.0.0.1", m_server->port());
            if (http.post(kAccounts + "signUp" + kKey, {{"email", "race@example.test"}, {"password", "secret-1"}})
                    .status == 200)
                ++created;
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(created.load(), 1);
}

}  // namespace
}  // namespace devserver::testing

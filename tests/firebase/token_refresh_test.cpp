// ID tokens are renewed through the secure-token endpoint shortly before they expire.

#include "firebase/firebase_exception.h"
#include "support/firebase_fixture.h"
#include "support/secret_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace tremolark::testing;
using ::testing::HasSubstr;

constexpr char kCannedIdToken[] = "canned-id-token.from-the-token-route.0f4c2a";
constexpr char kRotatedRefreshToken[] = "rotated-refresh-token-8d31e7b2";

// A token-route answer the stand-in never makes itself: a caller that gets it went
// through exactly this refresh.
devserver::Fault cannedRefresh(const QString &uid, std::chrono::milliseconds delay = {},
                               const nlohmann::json &expiresIn = "3600") {
    SecretScan::addSecret(kCannedIdToken, "ID token");
    SecretScan::addSecret(kRotatedRefreshToken, "refresh token");
    devserver::Fault fault;
    fault.status = 200;
    fault.body = nlohmann::json{{"id_token", kCannedIdToken},
                                {"refresh_token", kRotatedRefreshToken},
                                {"expires_in", expiresIn},
                                {"token_type", "Bearer"},
                                {"user_id", uid.toStdString()}}
                     .dump();
    fault.delay = delay;
    fault.remaining = 1;
    return fault;
}

class TokenLifetimeTest : public FirebaseFixture, public ::testing::WithParamInterface<int> {
protected:
    devserver::Options serverOptions() const override {
        auto options = FirebaseFixture::serverOptions();
        options.idTokenLifetime = std::chrono::seconds(GetParam());
        return options;
    }
};

// Five minutes before expiry is the line: a token with less left is renewed first.
TEST_P(TokenLifetimeTest, RenewsOnlyTokensExpiringWithinFiveMinutes) {
    const Account account = createAccount();
    signIn(account);
    server().setFault("token", cannedRefresh(account.uid));
    const bool renews = GetParam() < 300;
    EXPECT_EQ(idToken() == QLatin1String(kCannedIdToken), renews) << "token lifetime " << GetParam() << " s";
}

INSTANTIATE_TEST_SUITE_P(Lifetimes, TokenLifetimeTest, ::testing::Values(60, 290, 310, 3600));

class TokenRefreshTest : public FirebaseFixture {
protected:
    devserver::Options serverOptions() const override {
        auto options = FirebaseFixture::serverOptions();
        options.idTokenLifetime = std::chrono::seconds(60);  // always due for renewal
        return options;
    }
};

TEST_F(TokenRefreshTest, ConcurrentCallersShareOneRefresh) {
    const Account account = createAccount();
    const firebase::User user = signIn(account);
    // Slow enough that both callers wait at once; a second refresh would reach the real route.
    server().setFault("token", cannedRefresh(account.uid, std::chrono::milliseconds(300)));

    auto first = user.getIdToken();
    auto second = user.getIdToken();
    EXPECT_EQ(await(std::move(first)), QLatin1String(kCannedIdToken));
    EXPECT_EQ(await(std::move(second)), QLatin1String(kCannedIdToken));
    EXPECT_EQ(idToken(), QLatin1String(kCannedIdToken)) << "the renewed token is good for an hour";
}

// A lifetime past any a token has is taken as the longest one: no arithmetic on it overflows
// (UBSan watches the asan preset's run), and the token is handed out until it is due.
TEST_F(TokenRefreshTest, ALifetimeOfCenturiesIsCappedAndTheTokenKept) {
    const Account account = createAccount();
    const firebase::User user = signIn(account);
    for (const nlohmann::json &lifetime : {nlohmann::json("9223372036854775807"), nlohmann::json(9223372036854775807LL),
                                           nlohmann::json("9223372036")}) {
        SCOPED_TRACE(lifetime.dump());
        server().setFault("token", cannedRefresh(account.uid, {}, lifetime));
        EXPECT_EQ(await(user.getIdToken(/*forceRefresh=*/true)), QLatin1String(kCannedIdToken));
        EXPECT_EQ(idToken(), QLatin1String(kCannedIdToken)) << "renewed again at once: the lifetime went wrong";
    }
}

TEST_F(TokenRefreshTest, RotatedRefreshTokenIsRemembered) {
    const Account account = createAccount();
    signIn(account);
    server().setFault("token", cannedRefresh(account.uid));
    idToken();

    ASSERT_EQ(credentialStore().entries.size(), 1u);
    const QByteArray blob = credentialStore().entries.begin()->second;
    const auto remembered = nlohmann::json::parse(blob.constBegin(), blob.constEnd());
    EXPECT_EQ(remembered.value("refreshToken", ""), kRotatedRefreshToken);
}

TEST_F(TokenRefreshTest, UnreachableServiceFailsTheCallButKeepsTheSession) {
    const Account account = createAccount();
    signIn(account);
    devserver::Fault drop;
    drop.dropConnection = true;  // on every attempt: Qt resends once on a closed keep-alive connection
    server().setFault("token", drop);

    EXPECT_THAT(failureOf(auth().currentUser()->getIdToken()).toStdString(),
                HasSubstr("[firebase_auth/network-request-failed] A network error"));
    ASSERT_TRUE(auth().currentUser());
    server().clearFault("token");
    EXPECT_FALSE(idToken().isEmpty()) << "the next call renews the token";
}

}  // namespace

// The refresh token is what lets the next run sign the user in again: the credential store is
// the only place it may be written, not a log line, not the output, not a file.

#include "auth_harness.h"

#include <algorithm>

namespace {

using tremolark::testing::SecretScan;

class RefreshToken : public AuthHarness {};

TEST_F(RefreshToken, IsKeptInTheCredentialStoreAndNowhereElse) {
    addAccount("rita@example.com", true);
    tremolark::AuthProvider &first = readyProvider();
    ASSERT_EQ(run(first.signInWithEmailAndPassword(QStringLiteral("rita@example.com"), QString::fromLatin1(kPassword))),
              std::nullopt);
    // A forced refresh and a new run that brings the user back: more tokens, more writes.
    tremolark::testing::await(auth().currentUser()->getIdToken(/*forceRefresh=*/true));
    restartFirebase();
    tremolark::AuthProvider &second = readyProvider();
    ASSERT_TRUE(second.isAuthenticated());

    const auto &entries = credentialStore().entries;
    ASSERT_EQ(entries.size(), 1u);
    const auto blob = nlohmann::json::parse(entries.begin()->second.toStdString(), nullptr, false);
    ASSERT_TRUE(blob.is_object() && blob.contains("refreshToken") && blob["refreshToken"].is_string());
    const std::vector<std::string> issued = server().issuedSecrets();
    EXPECT_NE(std::find(issued.begin(), issued.end(), blob["refreshToken"].get<std::string>()), issued.end());

    EXPECT_EQ(SecretScan::filesHolding(issued), std::vector<std::string>{});
    const std::string output = SecretScan::capturedOutput();
    for (const std::string &secret : issued)
        EXPECT_EQ(output.find(secret), std::string::npos) << "an issued token reached the output";
    // The log lines are checked at the end of every test of the harness.
}

}  // namespace

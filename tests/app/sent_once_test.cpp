// Qt sends a request again by itself when its connection drops before the answer came. For
// the backend's POSTs that would be a second mail or a second job: each goes out once, and a
// dropped connection is that call's failure.

#include "auth_harness.h"
#include "providers/music_generation_provider.h"
#include "support/raw_http_peer.h"

using tremolark::AuthProvider;
using tremolark::MusicGenerationProvider;
using tremolark::testing::RawHttpPeer;

namespace {

class SentOnce : public AuthHarness {
protected:
    // Firebase at the stand-in, the backend at a peer that cuts every connection once the
    // whole request is in.
    tremolark::backend::BackendSettings droppingBackend() {
        m_backend.drop();
        tremolark::backend::BackendSettings settings;
        settings.baseUrl = m_backend.baseUrl();
        return settings;
    }

    qsizetype sent(const QByteArray &requestLine) const {
        return std::count_if(m_backend.requests().begin(), m_backend.requests().end(),
                             [&](const RawHttpPeer::Request &request) { return request.requestLine() == requestLine; });
    }

    RawHttpPeer m_backend;
};

}  // namespace

TEST_F(SentOnce, TheSignUpsMailAndTheResendEachGoOutOnce) {
    provider = std::make_unique<AuthProvider>(fastTimings(), droppingBackend());
    AuthProvider &p = *provider;
    ASSERT_TRUE(waitUntil([&] { return !p.isLoading(); }));

    EXPECT_EQ(run(p.signUpWithEmailAndPassword(QStringLiteral("once@example.com"), QString::fromLatin1(kPassword))),
              std::nullopt);
    EXPECT_EQ(p.errorMessage(), QStringLiteral("🐱 Account created but email sending failed. Please contact support."));
    EXPECT_EQ(sent("POST /sendCustomVerificationEmail HTTP/1.1"), 1);

    EXPECT_EQ(run(p.resendEmailVerification(QStringLiteral("once@example.com"))),
              QStringLiteral("Network error: Connection closed before the answer was complete"));
    EXPECT_EQ(sent("POST /sendCustomVerificationEmail HTTP/1.1"), 2);
}

TEST_F(SentOnce, TheJobRequestGoesOutOnce) {
    signIn(createAccount(/*emailVerified=*/true));
    MusicGenerationProvider generation(droppingBackend(), {std::chrono::milliseconds(20), std::chrono::seconds(10)});
    tremolark::testing::await(generation.generateMusic(QStringLiteral("Classical"), QStringLiteral("Mozart, Wolfgang Amadeus"),
                                                       QStringLiteral("Keyboard"), 1.0, 50, 0.95));
    EXPECT_EQ(generation.errorMessage(),
              QStringLiteral("🌐 No internet connection! Please check your network and try again."));
    EXPECT_EQ(sent("POST /generateMusic HTTP/1.1"), 1);
    EXPECT_EQ(m_backend.requests().size(), 1) << "nothing else went to the backend";
}

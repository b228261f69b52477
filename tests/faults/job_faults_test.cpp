// A job when the stand-in fails at one step: the ID token, the job request, the status
// polls. The job ends in the failed state with the user-facing text, or goes on where a
// failed poll is only one poll; what the service did not do is not taken for done.

#include "generation/generation_fixture.h"

#include "support/faults.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tremolark;
using namespace tremolark::testing;

namespace {

const QString kFailed = QStringLiteral("😿 Oh no! A cat knocked over the music stand!");
const QString kDone = QStringLiteral("🎉 Ta-da! Cat symphony complete! Click download to save your meow-sterpiece!");
const QString kAsleep = QStringLiteral("😴 Musical cats fell asleep! The generation took too long. Please try again.");
const QString kOffline = QStringLiteral("🌐 No internet connection! Please check your network and try again.");
const QString kSomething =
    QStringLiteral("😿 Something went wrong in the cat orchestra! Please try again, human friend.");

struct TokenCase {
    const char *name;
    devserver::Fault fault;  // on "token"; status 0 and no other misbehaviour: the stand-in is down
    QString text;
};
void PrintTo(const TokenCase &c, std::ostream *out) { *out << c.name; }

// ID tokens always due for renewal, so that the job's token is fetched from the service.
class TokenFaults : public GenerationFixture, public ::testing::WithParamInterface<TokenCase> {
protected:
    devserver::Options serverOptions() const override {
        devserver::Options options = GenerationFixture::serverOptions();
        options.idTokenLifetime = std::chrono::seconds(60);
        return options;
    }
    // A late answer comes after the client's limit: the stand-in holds it until it stops.
    firebase::ServiceSettings serviceSettings() const override {
        firebase::ServiceSettings settings = GenerationFixture::serviceSettings();
        if (GetParam().fault.hold)
            settings.requestTimeout = 2s;
        return settings;
    }
};

TEST_P(TokenFaults, AJobWithoutItsTokenSendsNothingAndFails) {
    const TokenCase &c = GetParam();
    const devserver::Fault &f = c.fault;
    if (f.status || f.dropConnection || f.malformedJson || f.hold)
        server().setFault("token", f);
    else
        stopServer();

    await(generate());
    EXPECT_EQ(m_seen.back(), (Seen{false, kFailed, c.text, 0}));
    EXPECT_EQ(m_provider->currentJobId(), std::nullopt);
    EXPECT_TRUE(TracedLines::anyContains(m_lines.debug, QStringLiteral("❌ MusicGeneration: Error: [firebase_auth/")));
    if (f.status || f.dropConnection || f.malformedJson || f.hold) {
        EXPECT_TRUE(server().backend().jobRequestBodies().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TokenFaults,
    ::testing::Values(TokenCase{"Down", {}, kOffline}, TokenCase{"Dropped", dropped(), kOffline},
                      TokenCase{"ServerError", answer(503, R"({"error":{"code":503,"message":"UNAVAILABLE"}})"), kSomething},
                      TokenCase{"NotJson", malformedJson(), kSomething},
                      TokenCase{"WrongShape", answer(200, R"({"user_id":7,"id_token":"a.b.c","refresh_token":"r","expires_in":"60"})"),
                                kSomething},
                      TokenCase{"Late", held(), kAsleep}),
    [](const auto &info) { return std::string(info.param.name); });

class JobFaults : public GenerationFixture {};

// Beside the job request's refusals, garbage, late answer and dropped connection that the
// generation tests cover.
TEST_F(JobFaults, JobRequestDownErringOrOfTheWrongShape) {
    const struct {
        const char *name;
        std::optional<devserver::Fault> fault;  // none: the stand-in is down
        const char *failurePart;
        QString text;
    } cases[] = {
        {"server error", answer(503, R"({"error":"unavailable"})"), "Exception: Backend request failed: 503 - ", kSomething},
        {"job id that is no text", answer(200, R"({"jobId":7})"), "TypeError: \"jobId\"", kSomething},
        {"down", std::nullopt, "Network error: Connection refused", kOffline},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_seen.clear();
        if (c.fault)
            server().setFault("generateMusic", *c.fault);
        else
            stopServer();
        await(generate());
        EXPECT_EQ(m_seen.back(), (Seen{false, kFailed, c.text, 0}));
        EXPECT_TRUE(TracedLines::anyContains(m_lines.debug, QStringLiteral("❌ MusicGeneration: Error: ") + c.failurePart));
        EXPECT_EQ(m_provider->currentJobId(), std::nullopt);
    }
}

TEST_F(JobFaults, APollOfTheWrongShapeOrRefusedIsOneFailedPoll) {
    const struct {
        devserver::Fault fault;
        const char *logged;
    } cases[] = {
        {once(answer(200, R"({"status":7})")), "❌ MusicGeneration: Status check error: TypeError: \"status\""},
        {once(answer(404, R"({"error":"Job not found"})")), "   Status code: 404"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        server().setFault("checkJobStatus", c.fault);
        m_lines.console.clear();
        await(generate());
        EXPECT_EQ(m_seen.back(), (Seen{false, kDone, std::nullopt, 2}));
        EXPECT_TRUE(TracedLines::anyContains(m_lines.console, QString::fromUtf8(c.logged)));
    }
}

TEST_F(JobFaults, AStandInThatGoesDownDuringTheJobEndsItAtItsTimeLimit) {
    // Every poll finds nobody: the job is neither done nor failed until its limit.
    makeProvider({20ms, 1s});
    bool stopped = false;
    m_onChange = [&] {
        if (!stopped && m_provider->currentJobId()) {
            stopped = true;
            stopServer();
        }
    };
    await(generate());
    EXPECT_TRUE(stopped);
    EXPECT_EQ(m_seen.back(), (Seen{false, kFailed, kAsleep, 0}));
    EXPECT_TRUE(TracedLines::anyContains(m_lines.console, QStringLiteral("❌ MusicGeneration: Status check error: Network error")));
    EXPECT_TRUE(TracedLines::anyContains(m_lines.debug, QStringLiteral("❌ MusicGeneration: Error: Exception: Job timeout after 1 seconds")));
}

}  // namespace

/*
 * Drives MusicGenerationProvider against the fixture's development server. A job request goes to
 * generateMusic, status polls go to checkJobStatus until an end status or the time limit, and then
 * the listed output becomes the provider's files. Each test reads what the fixture records: a Seen
 * snapshot at every changed notification, plus the debug and console trace lines. Faults set on a
 * route, such as answers, malformed JSON, dropped or held connections and delays, act on that
 * route's next requests, once or a given number of times. The constant texts are the provider's
 * status and error messages, compared exactly.
 */
#include "generation_fixture.h"

#include "backend/job_functions.h"
#include "backend/smf_reader.h"
#include "support/faults.h"
#include "support/timer_watch.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <iterator>

using namespace std::chrono_literals;
using namespace tremolark;
using namespace tremolark::testing;

namespace {

// Status texts in the order a successful job shows them, from sending through done; kFailed and
// kCancelled end other jobs.
const QString kSending = QStringLiteral("🎼 Cats are sending musical notes through secure channels...");
const QString kAccepted = QStringLiteral("😸 Purr-fect! Musical cats accepted the challenge!");
const QString kRunning0 = QStringLiteral("🎼 Cats are composing a masterpiece...");
const QString kCompletedStatus = QStringLiteral("🎉 Meow-nificent! Cat symphony is complete!");
const QString kOrganizing = QStringLiteral("🎼 Cats are organizing their musical masterpiece...");
const QString kDelivering = QStringLiteral("📥 Musical cats are delivering your symphony...");
const QString kDone = QStringLiteral("🎉 Ta-da! Cat symphony complete! Click download to save your meow-sterpiece!");
const QString kFailed = QStringLiteral("😿 Oh no! A cat knocked over the music stand!");
const QString kCancelled = QStringLiteral("😿 Cats stopped playing - generation cancelled");

// Error texts the failure classes map to, as the tests show. kPicky follows a 400 validation error
// and kAsleep a time-out. kOffline follows a dropped connection. kInstruments follows a FAILED job
// that has an error text, and kMishap one without it. kSomething covers the remaining failures.
const QString kPicky = QStringLiteral(
    "😾 Meow! These musical cats are picky about composers! Please choose from the available options and try again.");
const QString kAsleep = QStringLiteral("😴 Musical cats fell asleep! The generation took too long. Please try again.");
const QString kOffline = QStringLiteral("🌐 No internet connection! Please check your network and try again.");
const QString kInstruments =
    QStringLiteral("🙀 Musical cats are having trouble with their instruments! Please try again.");
const QString kMishap =
    QStringLiteral("😿 Cat orchestra had a mishap! Something went wrong during music creation.");
const QString kSomething =
    QStringLiteral("😿 Something went wrong in the cat orchestra! Please try again, human friend.");

// Builds a COMPLETED status answer whose data.output.files is the parsed JSON text given.
nlohmann::json completedWith(const char *files) {
    return {{"status", "COMPLETED"}, {"data", {{"output", {{"files", nlohmann::json::parse(files)}}}}}};
}

// What observers see of a stand-in job from its first check on: queued, running twice,
// completed, its two files. `elapsed` holds what each check reported.
std::vector<Seen> stepsOfTheJob(const std::vector<qint64> &elapsed) {
    // With fewer than three checks this returns nothing, so the comparison fails instead of the
    // indexing below reading out of range.
    if (elapsed.size() < 3)
        return {};
    // The file count becomes 2 at the delivering step, where the list is set. Generating turns
    // false only with the final done text.
    return {
        {true, MusicGenerationProviderPeer::progress("IN_QUEUE", elapsed[0]), std::nullopt, 0},
        {true, MusicGenerationProviderPeer::progress("IN_PROGRESS", elapsed[1]), std::nullopt, 0},
        {true, MusicGenerationProviderPeer::progress("IN_PROGRESS", elapsed[2]), std::nullopt, 0},
        {true, kCompletedStatus, std::nullopt, 0},
        {true, kOrganizing, std::nullopt, 0},
        {true, kDelivering, std::nullopt, 2},
        {false, kDone, std::nullopt, 2},
    };
}

class Generation : public GenerationFixture {};

}  // namespace

// The fixture's server answers IN_QUEUE once and IN_PROGRESS twice before COMPLETED, so a job
// takes four checks.
TEST_F(Generation, ACompletedJobNotifiesSevenStepsAndListsItsFiles) {
    // Drops the lines written during sign-in in SetUp, so both traces compare from the job's first
    // line.
    m_lines.debug.clear();
    m_lines.console.clear();
    await(generate());

    const std::vector<qint64> elapsed = elapsedOfChecks();
    ASSERT_EQ(elapsed.size(), 4u);
    // The first notification turns generating on before any status text is set, and the status is
    // still empty because no job ran before.
    std::vector<Seen> expected = {{true, "", std::nullopt, 0}, {true, kSending, std::nullopt, 0},
                                  {true, kAccepted, std::nullopt, 0}};
    std::ranges::copy(stepsOfTheJob(elapsed), std::back_inserter(expected));
    EXPECT_EQ(m_seen, expected);

    // The body the stand-in received, byte for byte.
    const std::vector<std::string> bodies = server().backend().jobRequestBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The request body's key order and number formatting come from generate's arguments:
    // temperature 1.0, top_k 50, top_p 0.95 and an empty custom_prompt.
    EXPECT_EQ(bodies[0],
              R"({"period":"Classical","composer":"Mozart, Wolfgang Amadeus","instrumentation":"Keyboard","temperature":1.0,"top_k":50,"top_p":0.95,"custom_prompt":""})");

    // The preview is skipped; the MIDI file and the document keep their real sizes.
    const QList<GeneratedFile> &files = m_provider->generatedFiles();
    // Three files are listed, as the log below shows; the PNG preview is skipped, which leaves the
    // MIDI file and the document.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].filename(), "mozart_keyboard.mid");
    EXPECT_EQ(files[0].category(), "audio");
    EXPECT_EQ(files[0].type(), "MIDI");
    EXPECT_EQ(files[1].category(), "document");
    ASSERT_TRUE(m_provider->currentJobId());
    EXPECT_EQ(files[0].path(), "jobs/" + *m_provider->currentJobId() + "/output/mozart_keyboard.mid");

    // Fetches the listed file directly with the fixture's ID token, so the bytes served and their
    // Content-Length can be checked against the listed size.
    const backend::HttpAnswer midi = await(backend::downloadFile(backendSettings(), idToken(),
                                                                 *m_provider->currentJobId(), files[0].path(),
                                                                 files[0].filename()));
    ASSERT_EQ(midi.statusCode, 200);
    EXPECT_EQ(midi.bytes.size(), files[0].size());
    EXPECT_EQ(midi.contentLength, QByteArray::number(files[0].size()));
    // readSmf gives nullopt when the bytes are not a well-formed Standard MIDI File.
    const std::optional<Smf> smf = readSmf(midi.bytes.toStdString());
    ASSERT_TRUE(smf) << "not a well-formed Standard MIDI File";
    EXPECT_EQ(midi.bytes.left(4), "MThd");
    ASSERT_FALSE(smf->tracks.empty());
    EXPECT_EQ(smf->tracks[1].programs, std::vector<int>{0});  // piano for Keyboard

    const QString token = idToken();
    // The ID token used for the requests must not appear in either trace.
    EXPECT_FALSE(TracedLines::anyContains(m_lines.debug + m_lines.console, token));

    // Both trace channels, line by line.
    const QString id = *m_provider->currentJobId();
    // One status per check, in the same order as the elapsed values read from the console.
    const QString statuses[] = {"IN_QUEUE", "IN_PROGRESS", "IN_PROGRESS", "COMPLETED"};
    // "Max wait: 10s" and "Check interval: 0.02s" come from the fixture's timings of 20 ms and 10
    // s. The start time varies, so its line ends in "…" and only its prefix is compared.
    QStringList console = {"📊 GENERATE MUSIC RESPONSE:",
                           "   Status code: 200",
                           "   Response body: {\"jobId\":\"" + id + "\"}",
                           "   Parsed result: {\"jobId\":\"" + id + "\"}",
                           "📊 EXTRACTED JOB ID: " + id,
                           "🚀 STARTING STATUS POLLING:",
                           "   JobId: " + id,
                           "   Max wait: 10s (10 seconds)",
                           "   Check interval: 0.02s",
                           "   Start time: …"};
    QStringList debug = {"🎵 MusicGeneration: Starting generation...",
                         "📤 MusicGeneration: Submitting request to Firebase Functions backend...",
                         "✅ MusicGeneration: Job submitted through Firebase backend: " + id};
    // Each check adds nine console lines and one debug status line. StatusData stays null until
    // the COMPLETED answer carries the output.
    for (std::size_t i = 0; i < std::size(statuses); ++i) {
        const QString &status = statuses[i];
        const QString seconds = QString::number(elapsed[i]) + "s";
        const QString statusLine = "📊 MusicGeneration: Status: " + status + " (" + seconds + ")";
        console << "🔄 STATUS CHECK ATTEMPT:" << "   JobId: " + id << "   Elapsed: " + seconds + " / 10s"
                << "   URL: " + QString::fromStdString(server().baseUrl()) + "/checkJobStatus?jobId=" + id
                << "🔄 Using secure Firebase Functions for status check..." << "📊 FULL FIREBASE RESPONSE:"
                << "   Response data: {…" << statusLine
                << (status == "COMPLETED" ? "📊 StatusData: {\"output\":{\"files\":[…" : "📊 StatusData: null");
        debug << statusLine;
    }
    // Processing lines come in the listed order, with the PNG skip line between the two kept
    // files.
    debug << "🎉 MusicGeneration: Job completed!" << "📋 MusicGeneration: Processing completed job..."
          << "📁 MusicGeneration: Found 3 files" << "📄 Found 3 total files, 3 unique files"
          << QStringLiteral("📄 Processing: mozart_keyboard.mid (audio, %1 bytes, path: %2)")
                 .arg(files[0].size())
                 .arg(files[0].path())
          << "⏭️ Skipping PNG file (covered by PDF): mozart_keyboard_preview.png"
          << QStringLiteral("📄 Processing: %1 (document, %2 bytes, path: %3)")
                 .arg(files[1].filename())
                 .arg(files[1].size())
                 .arg(files[1].path())
          << "✅ MusicGeneration: Successfully processed 2 files";
    // expectTrace first asserts the line counts match, then compares line by line.
    expectTrace(m_lines.console, console);
    expectTrace(m_lines.debug, debug);
}

TEST_F(Generation, FailedJobsEndInTheFailedStateWithTheReasonsText) {
    // A FAILED answer with an error text fails the job with "Job failed: <text>" and kInstruments.
    // A null or missing error becomes "Unknown error" and kMishap.
    const struct {
        nlohmann::json data;
        const char *failure;
        QString text;
    } cases[] = {
        {{{"error", "Model failed to load"}}, "Exception: Job failed: Model failed to load", kInstruments},
        {{{"error", nullptr}}, "Exception: Job failed: Unknown error", kMishap},
        {nlohmann::json::object(), "Exception: Job failed: Unknown error", kMishap},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failure);
        // Replaces the answer the server gives once the job's queued and running phases are over.
        server().backend().setFinalAnswer(nlohmann::json{{"status", "FAILED"}, {"data", c.data}});
        // The provider is reused across rows, so each row's notifications are collected afresh.
        m_seen.clear();
        await(generate());
        ASSERT_FALSE(m_seen.empty());
        // The last snapshot shows the job ended: generating off, kFailed, the row's error text and
        // no files.
        EXPECT_EQ(m_seen.back(), (Seen{false, kFailed, c.text, 0}));
        EXPECT_TRUE(sawStatus("😿 Oh no! Cats dropped their instruments!"));
        EXPECT_TRUE(m_lines.debug.contains(QStringLiteral("❌ MusicGeneration: Error: ") + c.failure));
        EXPECT_TRUE(m_provider->currentJobId());  // a failed job keeps its id
    }
}

TEST_F(Generation, PollsThatFailAreLoggedAndTheJobGoesOn) {
    // Each fault hits one or more status checks. The job is then expected to complete with kDone
    // and no error, with the failure only logged on the console.
    const struct {
        devserver::Fault fault;
        QStringList logged;
    } cases[] = {
        {once(answer(500, "internal")), {"❌ FIREBASE FUNCTIONS ERROR:", "   Status code: 500", "   Response body: internal"}},
        {once(malformedJson()), {"❌ MusicGeneration: Status check error: FormatException"}},
        // Qt sends a GET again by itself when its connection drops: every try of one poll is dropped.
        {times(4, dropped()), {"❌ MusicGeneration: Status check error: Network error"}},
        {once(held()), {"❌ MusicGeneration: Status check error: Request timeout"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged.front().toStdString());
        // A short time-out for the check the server never answers; the others' answers may
        // still come late on a busy machine without failing the job.
        backend::BackendSettings settings = backendSettings();
        // hold is set on held faults, whose request the server does not answer, so only that row
        // needs the one-second time-out.
        if (c.fault.hold)
            settings.statusRequestTimeout = 1s;
        // A new provider per row applies the row's settings; makeProvider replaces the previous
        // one.
        makeProvider(timings(), settings);
        server().setFault("checkJobStatus", c.fault);
        m_lines.console.clear();
        await(generate());
        EXPECT_EQ(m_provider->statusMessage(), kDone);
        EXPECT_EQ(m_provider->errorMessage(), std::nullopt);
        for (const QString &line : c.logged)
            EXPECT_TRUE(TracedLines::anyContains(m_lines.console, line)) << line.toStdString();
    }
}

// The trace dumps each status answer, and a dump recurses once per level.
TEST_F(Generation, AStatusAnswerNestedTooDeepIsOneFailedPoll) {
    // 300000 nested arrays make one status answer that is deeper than the 64 levels the trace dump
    // allows. The answer becomes a FormatException for that poll, and the job then completes.
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    server().setFault("checkJobStatus", once(answer(200, R"({"status":"IN_PROGRESS","data":)" + deep + "}")));
    await(generate());
    EXPECT_EQ(m_provider->statusMessage(), kDone);
    EXPECT_TRUE(m_lines.console.contains(
        "❌ MusicGeneration: Status check error: FormatException: the answer is nested deeper than 64 levels"));
}

TEST_F(Generation, AnEndWithoutItsDetailsIsOneFailedPoll) {
    // An end status whose data is missing or not an object first shows that status's progress
    // text. The poll is then logged as a TypeError failure, and polling continues.
    const struct {
        const char *answer;
        QString progress;
        const char *failure;
    } cases[] = {
        {R"({"status":"COMPLETED"})", kCompletedStatus, R"(TypeError: "data" should be an object but is null)"},
        {R"({"status":"FAILED","data":"boom"})", "😿 Oh no! Cats dropped their instruments!",
         R"(TypeError: "data" should be an object but is text)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        server().setFault("checkJobStatus", once(answer(200, c.answer)));
        // The first notification of a job keeps the text left by the previous run; for the second
        // row that is kDone.
        const QString before = m_provider->statusMessage();
        m_seen.clear();
        m_lines.debug.clear();
        m_lines.console.clear();
        await(generate());
        // Its progress is shown; then the job goes on as if the poll had failed.
        const std::vector<qint64> elapsed = elapsedOfChecks();
        // The faulted check plus the four regular ones.
        ASSERT_EQ(elapsed.size(), 5u);
        std::vector<Seen> expected = {{true, before, std::nullopt, 0}, {true, kSending, std::nullopt, 0},
                                      {true, kAccepted, std::nullopt, 0}, {true, c.progress, std::nullopt, 0}};
        // The first elapsed value belongs to the faulted check, so the regular job's steps are
        // matched from the second on.
        std::ranges::copy(stepsOfTheJob({elapsed.begin() + 1, elapsed.end()}), std::back_inserter(expected));
        EXPECT_EQ(m_seen, expected);
        const QString line = QStringLiteral("❌ MusicGeneration: Status check error: ") + c.failure;
        EXPECT_TRUE(m_lines.console.contains(line));
        EXPECT_TRUE(m_lines.debug.contains(line));
    }
}

TEST_F(Generation, EveryPollWaitsItsIntervalBeforeTheNext) {
    // One poll fits into the wait; a second one would begin only after the limit.
    server().backend().setPhases(0, 1000000);
    // Timings are interval then limit: polls 1.5 s apart against a 1 s limit. The job stays
    // running for a million checks, so one check runs before the limit ends the wait.
    makeProvider({1500ms, 1000ms});
    const struct {
        const char *name;
        std::optional<devserver::Fault> fault;
    } cases[] = {
        {"a running job", std::nullopt},
        {"an answer other than 200", once(answer(503, "busy"))},
        {"an answer that is not JSON", once(malformedJson())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each fault is set once and used up within its row. The failing check must still wait its
        // interval rather than poll again at once.
        if (c.fault)
            server().setFault("checkJobStatus", *c.fault);
        m_lines.console.clear();
        await(generate());
        EXPECT_EQ(m_lines.console.count("🔄 STATUS CHECK ATTEMPT:"), 1);
        EXPECT_EQ(m_provider->errorMessage(), kAsleep);
    }
}

TEST_F(Generation, JobRequestFailuresBecomeTheirUserFacingTexts) {
    // Each row fails the second of two jobs. A composer outside the period gets a 400 validation
    // error and kPicky. An answer without jobId gets kSomething and clears the id. Malformed JSON
    // and a dropped connection keep the previous job's id.
    const struct {
        const char *name;
        devserver::Fault fault;  // on the job request; none for the first case
        QString composer;
        const char *failurePart;
        QString text;
        bool clearsJobId;
    } cases[] = {
        {"composer not in the period", {}, "Bach, Johann Sebastian",
         "Exception: Backend request failed: 400 - {\"error\":\"Validation error: composer", kPicky, false},
        {"answer without job id", once(answer(200, R"({"ok":true})")), "Mozart, Wolfgang Amadeus",
         "Exception: No job ID received from backend", kSomething, true},
        {"answer that is not JSON", once(malformedJson()), "Mozart, Wolfgang Amadeus", "FormatException", kSomething, false},
        {"connection dropped", once(dropped()), "Mozart, Wolfgang Amadeus", "Network error: Connection closed", kOffline,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeProvider(timings());
        await(generate());  // a job whose id the failing one may or may not keep
        const std::optional<QString> previousJob = m_provider->currentJobId();
        ASSERT_TRUE(previousJob);
        // The first row's fault is default-constructed, told apart by remaining == -1, so no fault
        // is set and the server's own validation answers.
        if (c.fault.remaining != -1)
            server().setFault("generateMusic", c.fault);
        m_seen.clear();
        await(generate("Classical", c.composer));
        EXPECT_EQ(m_seen.back(), (Seen{false, kFailed, c.text, 0}));
        EXPECT_TRUE(TracedLines::anyContains(m_lines.debug, QStringLiteral("❌ MusicGeneration: Error: ") + c.failurePart));
        // The previous job's last text stays until the request goes out.
        EXPECT_EQ(m_seen.front().status, kDone);
        // Only the answer without a job id clears the id; the other failures leave the previous
        // job's id in place.
        EXPECT_EQ(m_provider->currentJobId(), c.clearsJobId ? std::nullopt : previousJob);
    }
    // A 400 answer is also logged as a backend error with its status code.
    EXPECT_TRUE(TracedLines::anyContains(m_lines.debug, "❌ Backend error: 400 - "));
}

TEST_F(Generation, WithoutSignedInUserNothingIsSent) {
    await(auth().signOut());
    await(generate());
    // Without a user, the job fails right after the first notification, before any status text or
    // request.
    EXPECT_EQ(m_seen, (std::vector<Seen>{{true, "", std::nullopt, 0}, {false, kFailed, kSomething, 0}}));
    EXPECT_TRUE(m_lines.debug.contains(
        "❌ MusicGeneration: Error: Exception: 🙀 Cat needs to login first! Please authenticate."));
    EXPECT_TRUE(server().backend().jobRequestBodies().empty());
}

TEST_F(Generation, AJobStillRunningAtTheLimitTimesOut) {
    server().backend().setPhases(0, 1000000);
    // The job never stops running; with polls 20 ms apart against a 300 ms limit, the wait times
    // out and ends with kAsleep.
    makeProvider({20ms, 300ms});
    await(generate());
    EXPECT_EQ(m_seen.back(), (Seen{false, kFailed, kAsleep, 0}));
    // The limit is shown in seconds with a decimal, e.g. 300 ms as "0.3".
    EXPECT_TRUE(m_lines.debug.contains("❌ MusicGeneration: Error: Exception: Job timeout after 0.3 seconds"));
    EXPECT_TRUE(m_lines.console.contains("   Max wait: 0.3s (0.3 seconds)"));
}

// The provider's own timings, read off what a job logs and does: polls 5 s apart, each wait on
// a precise timer (a coarse one may fire 5 % early), for up to 25 minutes. Only lower bounds
// of time are checked: a busy machine makes the gaps longer, never shorter.
TEST_F(Generation, ItsOwnTimingsPollEveryFiveSecondsForUpTo25Minutes) {
    server().backend().setPhases(0, 1);  // running at the first check, completed at the second
    // Default timings, which the console shows as a 5 s interval and a 1500 s, 25-minute limit.
    makeProvider(MusicGenerationProvider::Timings{});
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> answeredAt;  // ns, at each status answer's progress text
    m_onChange = [&] {
        if (m_provider->statusMessage() == kRunning0 || m_provider->statusMessage() == kCompletedStatus)
            answeredAt.push_back(clock.nsecsElapsed());
    };
    // TimerWatch records the type of each timer started, keyed by interval, while it is alive.
    const TimerWatch timers;
    await(generate());

    EXPECT_EQ(m_provider->errorMessage(), std::nullopt);
    EXPECT_TRUE(m_lines.console.contains("   Max wait: 1500s (25 minutes)"));
    EXPECT_TRUE(m_lines.console.contains("   Check interval: 5s"));
    EXPECT_TRUE(m_lines.console.contains("   Elapsed: 0s / 1500s"));
    const std::vector<qint64> elapsed = elapsedOfChecks();
    ASSERT_EQ(elapsed.size(), 2u);
    // Elapsed is logged in whole seconds, so the second check must report at least 5.
    EXPECT_GE(elapsed[1], 5) << "the second check came early";
    ASSERT_EQ(answeredAt.size(), 2u);
    // 5'000'000'000 ns is the full 5 s interval between the two answers' notifications.
    EXPECT_GE(answeredAt[1] - answeredAt[0], qint64(5'000'000'000)) << "the wait between the checks was short";
    EXPECT_EQ(timers.typesOf(5s), std::vector<Qt::TimerType>{Qt::PreciseTimer});
}

TEST_F(Generation, StatusIsComparedExactlyToEndTheWait) {
    // No queued or running phase, so the first check gets the final answer. Lowercase "completed"
    // still shows the completed progress text, but it does not end the wait, so the job times out
    // with kAsleep.
    server().backend().setPhases(0, 0);
    server().backend().setFinalAnswer(nlohmann::json{{"status", "completed"}, {"data", {{"output", {{"files", {}}}}}}});
    makeProvider({20ms, 300ms});
    await(generate());
    EXPECT_TRUE(sawStatus(kCompletedStatus));
    EXPECT_EQ(m_provider->errorMessage(), kAsleep);

    // An answer without a status is logged as UNKNOWN and shown with its own progress text.
    server().backend().setFinalAnswer(nlohmann::json{{"data", nullptr}});
    m_seen.clear();
    await(generate());
    EXPECT_TRUE(sawStatus("🐱 Musical cats are doing something mysterious..."));
    EXPECT_TRUE(m_lines.console.contains("📊 MusicGeneration: Status: UNKNOWN (0s)"));
}

TEST_F(Generation, CompletedOutputIsDeduplicatedAndPreviewsSkipped) {
    // Six entries, merged by file name. Both piece.mid entries become one, and the entry without a
    // filename and the one with a null filename both become "unknown". That leaves 4 unique files.
    // COVER.PNG is skipped as a preview even in capitals, so its odd size and type are never read,
    // while cover.png.pdf ends in .pdf and is kept.
    server().backend().setFinalAnswer(completedWith(R"([
        {"filename":"piece.mid","type":"MIDI","category":"audio","size":10,"path":"out/piece-v1.mid"},
        {"filename":"COVER.PNG","size":"not checked","type":7},
        {"type":"PDF","size":3},
        {"filename":"cover.png.pdf","type":"PDF","category":"document","size":2048,"path":"out/cover.png.pdf"},
        {"filename":"piece.mid","type":"MIDI","category":"audio","size":1280,"path":"out/piece-v2.mid"},
        {"filename":null,"category":"other"}])"));
    await(generate());
    EXPECT_EQ(m_provider->statusMessage(), kDone);
    const QList<GeneratedFile> &files = m_provider->generatedFiles();
    ASSERT_EQ(files.size(), 3);
    // A merged file keeps its first position but the later entry's values, here size 1280 and the
    // v2 path. The unknown file takes the last entry's category and defaults for the rest.
    EXPECT_EQ(files[0], GeneratedFile("piece.mid", "MIDI", "audio", 1280, "out/piece-v2.mid"));
    EXPECT_EQ(files[1], GeneratedFile("unknown", "unknown", "other", 0, ""));
    EXPECT_EQ(files[2], GeneratedFile("cover.png.pdf", "PDF", "document", 2048, "out/cover.png.pdf"));
    // 1280 / 1024 = 1.25, rounded up to one decimal.
    EXPECT_EQ(files[0].displaySize(), "1.3KB");
    EXPECT_TRUE(m_lines.debug.contains("📄 Found 6 total files, 4 unique files"));
    EXPECT_TRUE(m_lines.debug.contains("⏭️ Skipping PNG file (covered by PDF): COVER.PNG"));

    // An empty list still completes the job, with no files.
    server().backend().setFinalAnswer(completedWith("[]"));
    await(generate());
    EXPECT_EQ(m_provider->statusMessage(), kDone);
    EXPECT_TRUE(m_provider->generatedFiles().isEmpty());
}

TEST_F(Generation, OutputThatCannotBeReadFailsButKeepsWhatWasListed) {
    // Entries are read in order: a.mid is kept, and b.mid's size of 12.5 is not an integer, so
    // processing throws there.
    server().backend().setFinalAnswer(completedWith(R"([
        {"filename":"a.mid","size":1},
        {"filename":"b.mid","size":12.5},
        {"filename":"c.mid","size":3}])"));
    await(generate());
    // The job fails with kSomething but keeps the one file read before the bad entry; c.mid is
    // never reached.
    EXPECT_EQ(m_seen.back(), (Seen{false, kFailed, kSomething, 1}));
    ASSERT_EQ(m_provider->generatedFiles().size(), 1);
    EXPECT_EQ(m_provider->generatedFiles()[0].filename(), "a.mid");
    EXPECT_TRUE(m_lines.debug.contains("📄 Processing: b.mid (unknown, 12.5 bytes, path: )"));
    EXPECT_TRUE(m_lines.debug.contains(
        R"(❌ MusicGeneration: Error: Exception: Failed to process completed job: TypeError: "size" should be an integer but is a real number)"));

    // A null output fails processing with "No files in job output".
    server().backend().setFinalAnswer(nlohmann::json{{"status", "COMPLETED"}, {"data", {{"output", nullptr}}}});
    await(generate());
    EXPECT_TRUE(m_lines.debug.contains(
        "❌ MusicGeneration: Error: Exception: Failed to process completed job: Exception: No files in job output"));
}

TEST_F(Generation, CancelDuringTheJobRequestStillFollowsTheJob) {
    server().setFault("generateMusic", once(held()));
    // The server holds the job request unanswered until releaseHeld.
    QCoro::Task<> job = generate();
    // Waits until the held request has reached the server, so the cancel falls between sending it
    // and its answer.
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
    m_provider->cancelGeneration();
    server().releaseHeld();
    await(std::move(job));
    EXPECT_TRUE(sawStatus(kCancelled));
    // The cancel shows kCancelled, yet the job whose request was already out is still polled and
    // ends done with its two files.
    EXPECT_EQ(m_seen.back(), (Seen{false, kDone, std::nullopt, 2}));
    EXPECT_TRUE(m_lines.debug.contains("🐱 MusicGeneration: User cancelled generation"));
}

TEST_F(Generation, CancelDuringTheWaitLosesTheJobAtTheNextPoll) {
    server().backend().setPhases(0, 1000000);
    // Cancels at the first running answer, while the provider waits for the next poll.
    m_onChange = [this] {
        if (m_provider->statusMessage() == kRunning0)
            m_provider->cancelGeneration();
    };
    await(generate());
    EXPECT_TRUE(sawStatus(kCancelled));
    EXPECT_EQ(m_seen.back(), (Seen{false, kFailed, kSomething, 0}));
    // With the id cleared by the cancel, the next poll finds no job id and fails the job with
    // kSomething.
    EXPECT_TRUE(m_lines.console.contains("🚨 CRITICAL ERROR: JobId became null during polling!"));
    EXPECT_TRUE(
        m_lines.debug.contains("❌ MusicGeneration: Error: Exception: JobId was lost during status polling"));
}

TEST_F(Generation, AJobReplacedAfterACancelEndsWithoutTouchingTheNewJob) {
    const struct {
        const char *phase;
        QString cancelAt;  // the status text at which the user cancels and starts again
        const char *slowRoute;  // its first request answers late
    } cases[] = {
        {"during the wait", kRunning0, "generateMusic"},
        {"during the job request", kSending, "generateMusic"},
        {"while a status request is under way", kAccepted, "checkJobStatus"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        // The first job never stops running, and one request on the row's slow route answers 200
        // ms late. This keeps the old job's request or poll under way while the new job starts.
        server().backend().setPhases(0, 1000000);
        server().setFault(c.slowRoute, once(delayed(200ms)));
        m_seen.clear();
        m_lines.console.clear();
        // The new job completes at its second check, because beforeRestart changes the phases just
        // before it starts.
        replaceJob(c.cancelAt, [this] { server().backend().setPhases(0, 1); });

        // Only the new job was ever waited for once it had gone out.
        const QString newJob = m_provider->currentJobId().value_or("");
        const qsizetype submitted = m_lines.console.lastIndexOf("📊 EXTRACTED JOB ID: " + newJob);
        ASSERT_GE(submitted, 0);
        qsizetype polls = 0;
        // From the new job's submission on, each JobId line must name the new job and each check
        // attempt is counted.
        for (qsizetype i = submitted; i < m_lines.console.size(); ++i) {
            if (m_lines.console[i].startsWith("   JobId: ")) {
                EXPECT_EQ(m_lines.console[i], "   JobId: " + newJob);
            }
            polls += m_lines.console[i] == "🔄 STATUS CHECK ATTEMPT:";
        }
        const std::vector<qint64> elapsed = elapsedOfChecks(submitted);
        ASSERT_FALSE(elapsed.empty());

        // From the cancel on, observers see the new job alone.
        const auto cancelled = std::find_if(m_seen.begin(), m_seen.end(),
                                            [](const Seen &seen) { return seen.status == kCancelled; });
        // The cancel notification turns generating off. The new job's first snapshot still shows
        // kCancelled, since the old text stays until the request goes out. Its first check is
        // already IN_PROGRESS because it has no queued phase.
        const std::vector<Seen> expected = {
            {false, kCancelled, std::nullopt, 0},
            {true, kCancelled, std::nullopt, 0},
            {true, kSending, std::nullopt, 0},
            {true, kAccepted, std::nullopt, 0},
            {true, MusicGenerationProviderPeer::progress("IN_PROGRESS", elapsed[0]), std::nullopt, 0},
            {true, kCompletedStatus, std::nullopt, 0},
            {true, kOrganizing, std::nullopt, 0},
            {true, kDelivering, std::nullopt, 2},
            {false, kDone, std::nullopt, 2},
        };
        EXPECT_EQ(std::vector<Seen>(cancelled, m_seen.end()), expected);
        // The old wait did not even look for its job id again.
        EXPECT_FALSE(TracedLines::anyContains(m_lines.console, "🚨 CRITICAL ERROR"));
        EXPECT_EQ(polls, 2);  // its running answer and its end
        // A cancel while the job request is out means the old job never started polling, so one
        // start is logged; in the other rows both jobs logged one.
        EXPECT_EQ(m_lines.console.count("🚀 STARTING STATUS POLLING:"), c.cancelAt == kSending ? 1 : 2);
    }
}

// ID tokens that are always due for renewal, so that each job request fetches one.
class GenerationWithFreshTokens : public GenerationFixture {
protected:
    devserver::Options serverOptions() const override {
        devserver::Options options = GenerationFixture::serverOptions();
        options.idTokenLifetime = std::chrono::seconds(60);
        return options;
    }
};

TEST_F(GenerationWithFreshTokens, AJobReplacedWhileItsTokenIsFetchedSendsNothing) {
    // The first token fetch answers 200 ms late, so the replacement happens while the first job
    // still waits for its token. The first job must then send no request body.
    server().setFault("token", once(delayed(200ms)));
    replaceJob(std::nullopt);

    EXPECT_EQ(server().backend().jobRequestBodies().size(), 1u);
    EXPECT_EQ(m_seen.back(), (Seen{false, kDone, std::nullopt, 2}));
}

TEST_F(Generation, DisposeStopsAJobFromTouchingTheServiceAgain) {
    server().setFault("generateMusic", once(held()));
    QCoro::Task<> job = generate();
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
    ASSERT_EQ(m_provider->statusMessage(), kSending);
    // After dispose, releasing the held request must bring no further notification and no change
    // to the state seen at the time of the call.
    m_provider->dispose();
    const std::size_t seen = m_seen.size();
    server().releaseHeld();
    await(std::move(job));
    EXPECT_EQ(m_seen.size(), seen);
    EXPECT_TRUE(m_provider->isGenerating());
    EXPECT_EQ(m_provider->statusMessage(), kSending);
    // The job id stays empty because the answer that would set it arrived after dispose.
    EXPECT_EQ(m_provider->currentJobId(), std::nullopt);

    // Gone altogether while its request is under way.
    makeProvider(timings());
    server().setFault("generateMusic", once(held()));
    QCoro::Task<> orphan = generate();
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
    // The provider is destroyed while its request is held, and its task is still awaited
    // afterwards; the test requires that the task ends.
    m_provider.reset();
    server().releaseHeld();
    await(std::move(orphan));
}

TEST_F(Generation, CancelAndClearChangeOnlyWhatTheyOwn) {
    // A cancel with no job under way notifies nothing.
    m_provider->cancelGeneration();
    EXPECT_TRUE(m_seen.empty());

    server().backend().setFinalAnswer(nlohmann::json{{"status", "FAILED"}, {"data", {{"error", "x"}}}});
    await(generate());
    const std::optional<QString> job = m_provider->currentJobId();
    m_seen.clear();
    // clearFiles notifies once with an empty status and generating off, and leaves the failed
    // job's id in place.
    m_provider->clearFiles();
    EXPECT_EQ(m_seen, (std::vector<Seen>{{false, "", std::nullopt, 0}}));
    EXPECT_EQ(m_provider->currentJobId(), job);
}

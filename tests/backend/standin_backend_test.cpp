// The stand-in's backend functions over real loopback HTTP.
#include "devserver/backend_files.h"
#include "devserver/backend_flags.h"
#include "devserver/devserver_support.h"
#include "devserver/time_format.h"

#include "smf_reader.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace devserver;
using namespace devserver::testing;

namespace {

Options withBackend(BackendOptions backend) {
    Options options;
    backend.queuedAnswers = 1;
    backend.runningAnswers = 2;
    options.backend = backend;
    return options;
}

// This is the request body that submit sends unless told otherwise. The catalogue test changes one
// key of it at a time, and the backend must forward it unchanged.
const Json kDefaults = {{"period", "Classical"},      {"composer", "Mozart, Wolfgang Amadeus"},
                        {"instrumentation", "Keyboard"}, {"temperature", 1.0},
                        {"top_k", 50},                  {"top_p", 0.95},
                        {"custom_prompt", ""}};

class StandInBackend : public ServerTest {
protected:
    StandInBackend() : ServerTest(withBackend({.accountsPerAddress = 2})) {}

    // Posts without a bearer token, so the route learns the account only from the userId in the
    // body.
    Answer requestMail(const std::string &uid, const std::string &email) {
        return m_http->post("/sendCustomVerificationEmail", {{"userId", uid}, {"email", email}});
    }
    // Returns an empty string when the answer has no jobId. Because the status check is only an
    // EXPECT, the test goes on after a refused submission.
    std::string submit(const std::string &idToken, Json body = kDefaults) {
        const Answer answer = m_http->post("/generateMusic", body, bearer(idToken));
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json().value("jobId", "");
    }
    // Status polls carry no token. Each call also moves the job on one phase, so any poll made
    // just to look changes what the next poll sees.
    Json status(const std::string &jobId) {
        const Answer answer = m_http->get("/checkJobStatus?jobId=" + jobId);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json();
    }
    // Polls until the job leaves its running phases; the files of a completed job.
    Json finish(const std::string &jobId) {
        Json answer;
        // Ten polls cover the fixture's one queued answer and two running answers with room to
        // spare: the fourth poll is the first to return COMPLETED. If a job never leaves those
        // phases, the last running answer is returned.
        for (int i = 0; i < 10; ++i) {
            answer = status(jobId);
            if (answer["status"] != "IN_QUEUE" && answer["status"] != "IN_PROGRESS")
                break;
        }
        return answer;
    }
};

}  // namespace

TEST_F(StandInBackend, VerificationMailWritesTheRecordAndItsLinkConfirmsIt) {
    const Session user = signUp("cat@example.com");
    // The address is sent with different capitals from the sign-up address. The record and the
    // mail must keep it exactly as it was sent here.
    const Answer sent = requestMail(user.uid, "Cat@Example.com");
    ASSERT_EQ(sent.status, 200) << sent.body;

    // Stored fields are typed wrappers such as {"stringValue": ...}, so each check compares the
    // whole wrapper object.
    const std::optional<Json> record = m_server->store().document("emailVerifications", user.uid);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["email"], Json({{"stringValue", "Cat@Example.com"}}));
    EXPECT_EQ((*record)["verified"], Json({{"booleanValue", false}}));
    const std::string token = (*record)["token"].value("stringValue", "");
    // A token shorter than 32 characters fails here, and the expiry timestamp must lie strictly
    // after the creation timestamp.
    EXPECT_GE(token.size(), 32u);
    const auto created = parseTimestampNanos((*record)["createdAt"].value("timestampValue", ""));
    const auto expires = parseTimestampNanos((*record)["expiresAt"].value("timestampValue", ""));
    ASSERT_TRUE(created && expires);
    EXPECT_GT(*expires, *created);

    // verificationLink reads back the link built for this user, and that link must embed the
    // stored token.
    const std::optional<std::string> link = m_server->backend().verificationLink(user.uid);
    ASSERT_TRUE(link);
    EXPECT_NE(link->find(token), std::string::npos);
    // The link goes to the mailbox; the log only says that a mail for the address arrived.
    const std::vector<std::string> log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string &line) {
        return line.find("Cat@Example.com") != std::string::npos && line.find("/mailbox") != std::string::npos;
    }));
    // No log line may contain the token; only the mailbox pointer checked above may appear.
    for (const std::string &line : log)
        EXPECT_EQ(line.find(token), std::string::npos);
    // Exactly one mail was queued, addressed as sent and carrying the same link.
    const std::vector<Mail> mails = m_server->mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "Cat@Example.com");
    EXPECT_EQ(mails[0].link, *link);

    // A wrong token is tried first, so the check that follows proves a failed attempt leaves
    // verified at false.
    EXPECT_EQ(m_http->get("/verifyEmail?token=wrong").status, 404);
    EXPECT_EQ(m_server->store().document("emailVerifications", user.uid).value()["verified"]["booleanValue"], false);
    // The link is absolute. Cutting off baseUrl leaves the path and query that m_http expects.
    const Answer opened = m_http->get(link->substr(m_server->baseUrl().size()));
    EXPECT_EQ(opened.status, 200);
    EXPECT_NE(opened.body.find("verified"), std::string::npos);
    const Json confirmed = m_server->store().document("emailVerifications", user.uid).value();
    EXPECT_EQ(confirmed["verified"], Json({{"booleanValue", true}}));
    EXPECT_TRUE(confirmed.contains("verifiedAt"));
    // Confirming does not replace the token: the stored token still equals the one first written.
    EXPECT_EQ(confirmed["token"], (*record)["token"]);
}

TEST_F(StandInBackend, VerificationMailRefusesBadRequestsAndTooManyAccountsPerAddress) {
    // A missing email and a body that is not JSON are both 400, while an unknown userId is 404.
    EXPECT_EQ(m_http->post("/sendCustomVerificationEmail", {{"userId", "x"}}).status, 400);
    EXPECT_EQ(m_http->postRaw("/sendCustomVerificationEmail", "not json", "application/json").status, 400);
    EXPECT_EQ(requestMail("no-such-user", "a@example.com").status, 404);

    const Session first = signUp("one@example.com");
    const Session second = signUp("two@example.com");
    const Session third = signUp("three@example.com");
    EXPECT_EQ(requestMail(first.uid, first.email).status, 200);
    EXPECT_EQ(requestMail(second.uid, second.email).status, 200);
    const Answer refused = requestMail(third.uid, third.email);
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.body.find("IP address 127.0.0.1"), std::string::npos) << refused.body;
    // A refused request writes no record.
    EXPECT_FALSE(m_server->store().document("emailVerifications", third.uid));
    // A resend for an account already counted is no new account.
    EXPECT_EQ(requestMail(first.uid, first.email).status, 200);
}

TEST_F(StandInBackend, JobRequestsNeedAValidTokenAndChoicesFromTheCatalogue) {
    const Session user = signUp("composer@example.com");
    // A request with no bearer header and one with a token the server never issued are both 401.
    EXPECT_EQ(m_http->post("/generateMusic", kDefaults).status, 401);
    EXPECT_EQ(m_http->post("/generateMusic", kDefaults, bearer("forged")).status, 401);

    // Each entry replaces one key of kDefaults. The first three are values the catalogue lacks for
    // the chosen period, composer or instrumentation. The rest have the wrong type or lie outside
    // the accepted range, and they are reported as validation errors instead.
    const struct {
        const char *key;
        Json value;
        const char *words;
    } refusals[] = {
        {"period", "Modern", "value not in list"},
        {"composer", "Bach, Johann Sebastian", "value not in list"},  // a Baroque composer
        {"instrumentation", "Art Song", "value not in list"},         // not one of Mozart's
        {"composer", 7, "Validation error"},
        {"temperature", 2.5, "Validation error"},
        {"top_k", 50.5, "Validation error"},
        {"top_p", 0.0, "Validation error"},
    };
    for (const auto &refusal : refusals) {
        Json body = kDefaults;
        body[refusal.key] = refusal.value;
        const Answer answer = m_http->post("/generateMusic", body, bearer(user.idToken));
        // The key is printed on failure, to show which entry broke.
        EXPECT_EQ(answer.status, 400) << refusal.key;
        EXPECT_NE(answer.body.find(refusal.words), std::string::npos) << answer.body;
    }

    const std::string jobId = submit(user.idToken);
    EXPECT_FALSE(jobId.empty());
    // jobRequestBodies records each body the backend accepted. The last one must parse to
    // kDefaults, so nothing was added, dropped or retyped.
    const std::vector<std::string> bodies = m_server->backend().jobRequestBodies();
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(Json::parse(bodies.back()), kDefaults);
}

TEST_F(StandInBackend, JobsQueueRunAndCompleteWithRealFiles) {
    const Session user = signUp("poller@example.com");
    const std::string jobId = submit(user.idToken);
    // With one queued answer and two running answers, polls one to four give IN_QUEUE,
    // IN_PROGRESS, IN_PROGRESS and then COMPLETED.
    EXPECT_EQ(status(jobId)["status"], "IN_QUEUE");
    EXPECT_EQ(status(jobId)["status"], "IN_PROGRESS");
    EXPECT_EQ(status(jobId)["status"], "IN_PROGRESS");
    const Json done = status(jobId);
    ASSERT_EQ(done["status"], "COMPLETED");
    const Json files = done["data"]["output"]["files"];
    ASSERT_EQ(files.size(), 3u);

    std::vector<std::string> categories;
    for (const Json &file : files) {
        categories.push_back(file["category"]);
        // The path and filename are query-encoded because paths contain characters such as
        // slashes. The owner's token goes along as a bearer header.
        const Answer download = m_http->get("/downloadFile?jobId=" + jobId + "&filePath=" +
                                                httplib::detail::encode_query_param(file["path"]) +
                                                "&filename=" + httplib::detail::encode_query_param(file["filename"]),
                                            bearer(user.idToken));
        ASSERT_EQ(download.status, 200) << file.dump();
        // The number of downloaded bytes must equal the size the status reported.
        EXPECT_EQ(download.body.size(), file["size"].get<std::size_t>());
        if (file["category"] == "audio") {
            EXPECT_EQ(download.contentType, "audio/midi");
            // readSmf returns empty for bytes that do not parse as a Standard MIDI File.
            EXPECT_TRUE(readSmf(download.body));
        }
        if (file["category"] == "image") {
            EXPECT_EQ(download.contentType, "image/png");
        }
    }
    // The files come in a fixed order: audio, image, document.
    EXPECT_EQ(categories, (std::vector<std::string>{"audio", "image", "document"}));
    // A completed job stays completed on further polls.
    EXPECT_EQ(status(jobId)["status"], "COMPLETED");
    // An unknown jobId is 404 and a missing one is 400.
    EXPECT_EQ(m_http->get("/checkJobStatus?jobId=unknown").status, 404);
    EXPECT_EQ(m_http->get("/checkJobStatus").status, 400);
}

TEST_F(StandInBackend, DownloadsNeedTheOwnersTokenAndAKnownPath) {
    const Session owner = signUp("owner@example.com");
    const Session other = signUp("other@example.com");
    const std::string jobId = submit(owner.idToken);
    // Only the first file is needed, and its path is taken from the completed status.
    const Json file = finish(jobId)["data"]["output"]["files"][0];
    const std::string query = "/downloadFile?jobId=" + jobId + "&filePath=" +
                              httplib::detail::encode_query_param(file["path"]) + "&filename=x";
    EXPECT_EQ(m_http->get(query).status, 401);
    // Another user's valid token gets 404, the same answer as an unknown path, rather than 403.
    EXPECT_EQ(m_http->get(query, bearer(other.idToken)).status, 404);
    EXPECT_EQ(m_http->get(query, bearer(owner.idToken)).status, 200);
    // Here filePath is present but has no value.
    EXPECT_EQ(m_http->get("/downloadFile?jobId=" + jobId + "&filePath&filename=x", bearer(owner.idToken)).status, 404);
    // A path that climbs with ".." is not among the job's files, so it is refused as unknown.
    EXPECT_EQ(m_http->get("/downloadFile?jobId=" + jobId + "&filePath=jobs%2F..%2Fsecret&filename=x",
                          bearer(owner.idToken)).status,
              404);
}

TEST_F(StandInBackend, TestsCanScriptHowJobsEnd) {
    const Session user = signUp("scripted@example.com");
    const Json failed = {{"status", "FAILED"}, {"data", {{"error", "Model failed to load"}}}};
    // setFinalAnswer replaces what the last poll returns, so finish gets exactly the scripted body
    // back.
    m_server->backend().setFinalAnswer(failed);
    EXPECT_EQ(finish(submit(user.idToken)), failed);
    m_server->backend().setFinalAnswer(std::nullopt);
    // Clearing the scripted answer and setting zero queued and zero running answers makes the very
    // first poll report COMPLETED.
    m_server->backend().setPhases(0, 0);
    EXPECT_EQ(status(submit(user.idToken))["status"], "COMPLETED");
}

TEST(StandInFiles, MidiFollowsTheInstrumentation) {
    // These are the expected program numbers of the melody and accompaniment tracks for each
    // instrumentation. Each of those tracks must hold exactly one program change.
    const struct {
        const char *instrumentation;
        int melody;
        int accompaniment;
    } cases[] = {
        {"Keyboard", 0, 0},   {"Chamber", 40, 42},     {"Orchestral", 73, 48},
        {"Choral", 52, 52},   {"Art Song", 53, 0},     {"Vocal-Orchestral", 52, 48},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.instrumentation);
        // The job id "j" is arbitrary, and files.at(0) is the MIDI file.
        const auto files = backend_files::makeJobFiles({"Classical", "Mozart, Wolfgang Amadeus", c.instrumentation}, "j");
        const auto smf = readSmf(files.at(0).bytes);
        ASSERT_TRUE(smf);
        EXPECT_EQ(smf->format, 1);
        EXPECT_EQ(smf->division, backend_files::kTicksPerQuarter);
        // The file is format 1 with three tracks; tracks 1 and 2 carry the melody and
        // accompaniment checked below.
        ASSERT_EQ(smf->tracks.size(), 3u);
        EXPECT_EQ(smf->tracks[1].programs, std::vector<int>{c.melody});
        EXPECT_EQ(smf->tracks[2].programs, std::vector<int>{c.accompaniment});
        EXPECT_GE(smf->tracks[1].noteOns, 8);
        // Every note-on has a matching note-off.
        EXPECT_EQ(smf->tracks[1].noteOns, smf->tracks[1].noteOffs);
        // Four bars of 4/4.
        EXPECT_EQ(smf->tracks[1].lengthTicks, 16u * backend_files::kTicksPerQuarter);
    }
}

TEST(StandInFiles, MelodiesDifferByJobAndStayInKey) {
    // composeMelody takes a job number and a temperature. Two job numbers at the same temperature
    // must give different note lists.
    const auto a = backend_files::composeMelody(1, 1.0);
    const auto b = backend_files::composeMelody(2, 1.0);
    // The comparison is true only when both lists have the same length and every pitch and start
    // time agree. The test requires it to be false.
    EXPECT_NE(a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
                  return x.pitch == y.pitch && x.start == y.start;
              }),
              true);
    for (const auto &note : a) {
        // Pitch classes 0, 2, 4, 5, 7, 9 and 11 form the C major scale, so a pitch of 61 fails
        // here while 60 passes.
        const int pitchClass = note.pitch % 12;
        EXPECT_TRUE(pitchClass == 0 || pitchClass == 2 || pitchClass == 4 || pitchClass == 5 || pitchClass == 7 ||
                    pitchClass == 9 || pitchClass == 11)
            << note.pitch;
    }
    EXPECT_EQ(a.back().pitch % 12, 0);  // ends on the tonic
}

TEST(StandInFiles, PreviewIsAWellFormedPng) {
    const std::string png = backend_files::pianoRollPng(backend_files::composeMelody(7, 1.0));
    // The first eight bytes must be the PNG signature.
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::size_t at = 8;
    std::vector<std::string> types;
    std::string idat;
    std::uint32_t width = 0, height = 0;
    // Reads a four-byte big-endian integer, the form PNG uses for chunk lengths and sizes. The
    // cast to uint8_t stops bytes above 127 from sign-extending.
    const auto be32 = [&](std::size_t i) {
        return std::uint32_t(std::uint8_t(png[i])) << 24 | std::uint32_t(std::uint8_t(png[i + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[i + 2])) << 8 | std::uint32_t(std::uint8_t(png[i + 3]));
    };
    // Each chunk is a four-byte length, a four-byte type, the data and a four-byte CRC, so each
    // step advances 12 plus the length. The CRC itself is not checked.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = be32(at);
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, length);
        if (type == "IHDR") {
            // Width and height are the first two fields of the IHDR data, which starts eight bytes
            // into the chunk.
            width = be32(at + 8);
            height = be32(at + 12);
        }
        if (type == "IDAT")
            idat += data;
        types.push_back(type);
        at += 12 + length;
    }
    // The walk must land exactly on the end of the data, with nothing left over and no overrun.
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // qUncompress takes a zlib stream behind its expected length; it checks the Adler-32.
    QByteArray framed;
    // Each row is one filter byte plus one byte per pixel. For example, a 100 by 50 image inflates
    // to 50 × 101 = 5050 bytes.
    const std::uint32_t expected = height * (width + 1);
    // Puts the expected length in front, big-endian, which is the framing that qUncompress reads.
    for (int shift = 24; shift >= 0; shift -= 8)
        framed.append(char((expected >> shift) & 0xFF));
    framed.append(QByteArray::fromStdString(idat));
    EXPECT_EQ(qUncompress(framed).size(), static_cast<qsizetype>(expected));
}

TEST(StandInFlags, ParsesItsOwnFlagsAndLeavesOthers) {
    std::vector<std::string> words = {"devserver", "--queued-answers", "0", "--port", "1", "--running-answers", "7",
                                      "--catalogue", "/tmp/c.tsv"};
    std::vector<char *> argv;
    // argv points into words, so words must outlive argv.
    for (std::string &word : words)
        argv.push_back(word.data());
    BackendOptions options;
    std::vector<std::string> others;
    // parseBackendFlag returns true when it took the flag at i, and it moves i past that flag's
    // value. When it returns false, the word is kept. For "--port 1" both words return false, so
    // others receives both.
    for (int i = 1; i < static_cast<int>(argv.size()); ++i)
        if (!parseBackendFlag(static_cast<int>(argv.size()), argv.data(), i, options))
            others.push_back(argv[static_cast<std::size_t>(i)]);
    EXPECT_EQ(options.queuedAnswers, 0);
    EXPECT_EQ(options.runningAnswers, 7);
    EXPECT_EQ(options.cataloguePath, "/tmp/c.tsv");
    EXPECT_EQ(others, (std::vector<std::string>{"--port", "1"}));

    // A flag with no value, a negative count and a count with trailing letters each throw
    // invalid_argument. Each vector is a copy, so data() gives the mutable char* that argv needs.
    for (std::vector<std::string> bad : {std::vector<std::string>{"x", "--queued-answers"},
                                         std::vector<std::string>{"x", "--running-answers", "-1"},
                                         std::vector<std::string>{"x", "--queued-answers", "2x"}}) {
        std::vector<char *> badArgv;
        for (std::string &word : bad)
            badArgv.push_back(word.data());
        int i = 1;
        EXPECT_THROW(parseBackendFlag(static_cast<int>(badArgv.size()), badArgv.data(), i, options), std::invalid_argument);
    }
}

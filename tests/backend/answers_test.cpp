/*
 * Checks the functions that turn backend answer text into values: which JSON is taken as an
 * answer, how each field reads with its defaults, and which shapes fail. A type mismatch raises
 * FormatFailure, and some missing pieces raise a plain failure with its own text. Most cases
 * compare the whole failure text through failureOf, so the exact message wording is part of what
 * is tested.
 */
#include "backend/answers.h"
#include "backend/http.h"

#include <gtest/gtest.h>

using namespace tremolark;
using namespace tremolark::backend;

namespace {

// Lets each case state its input as JSON text, not as a built value.
Json json(const char *text) { return Json::parse(text); }

// Runs `read` and returns the text of the Failure it throws, or "(none)" when it returns normally;
// any other exception type passes through and fails the test.
template <typename F>
QString failureOf(F &&read) {
    try {
        read();
    } catch (const Failure &failure) {
        return failure.text();
    }
    return QStringLiteral("(none)");
}

}  // namespace

// Only a complete top-level object is accepted; empty text, arrays, bare strings, numbers, null
// and an unclosed object all fail as format errors.
TEST(Answers, OnlyJsonObjectsAreAnswers) {
    EXPECT_EQ(parseJsonObject(R"({"jobId":"j"})"), json(R"({"jobId":"j"})"));
    for (const char *text : {"", "not json", "[1]", "\"jobId\"", "42", "null", R"({"a":1)"})
        EXPECT_THROW(parseJsonObject(text), FormatFailure) << text;
    // A parser that stopped at the NUL would take the object before it for the whole answer.
    const QString withNul = QStringLiteral(R"({"jobId":"j"})") + QChar(0) + QStringLiteral("trailing [[[");
    EXPECT_EQ(failureOf([&] { parseJsonObject(withNul); }), "FormatException: the answer holds a NUL character");
}

// An empty string stays a distinct, present id, while null and an absent key both read as no id; a
// number is a format error, not converted.
TEST(Answers, JobIdIsTextOrNone) {
    EXPECT_EQ(readJobId(json(R"({"jobId":"j-1","status":"IN_QUEUE"})")), "j-1");
    EXPECT_EQ(readJobId(json(R"({"jobId":""})")), "");
    EXPECT_EQ(readJobId(json(R"({"jobId":null})")), std::nullopt);
    EXPECT_EQ(readJobId(json(R"({})")), std::nullopt);
    EXPECT_THROW(readJobId(json(R"({"jobId":17})")), FormatFailure);
}

// A null or absent status reads as "UNKNOWN", while a non-string status fails. The data of an
// ended job reads only when "data" is an object, so a COMPLETED answer without data fails as well.
TEST(Answers, StatusDefaultsAndWhereDataMustBeAnObject) {
    const struct {
        const char *answer;
        const char *status;  // null: the reading fails
        bool endedDataReads;
    } cases[] = {
        {R"({"status":"IN_PROGRESS"})", "IN_PROGRESS", false},
        {R"({"status":null,"data":null})", "UNKNOWN", false},
        {R"({})", "UNKNOWN", false},
        {R"({"status":"COMPLETED","data":{}})", "COMPLETED", true},
        {R"({"status":"FAILED","data":{"error":null}})", "FAILED", true},
        {R"({"status":"COMPLETED"})", "COMPLETED", false},
        {R"({"status":"FAILED","data":"boom"})", "FAILED", false},
        {R"({"status":"FAILED","data":[]})", "FAILED", false},
        {R"({"status":3})", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        if (!c.status) {
            EXPECT_THROW(readJobStatus(json(c.answer)), FormatFailure);
            continue;
        }
        const JobStatus status = readJobStatus(json(c.answer));
        EXPECT_EQ(status.status, c.status);
        // readEndedJobData is expected to hand back the very value held in status.data, not a copy
        // rebuilt from it.
        if (c.endedDataReads)
            EXPECT_EQ(readEndedJobData(status), status.data);
        else
            EXPECT_THROW(readEndedJobData(status), FormatFailure);
    }
}

// A string reason is returned as is, and any other value is given as its compact JSON text; null
// and absent both give "Unknown error".
TEST(Answers, FailureReasonIsTextWhateverItsType) {
    EXPECT_EQ(readFailureReason(json(R"({"error":"Model failed to load"})")), "Model failed to load");
    EXPECT_EQ(readFailureReason(json(R"({"error":{"code":5}})")), R"({"code":5})");
    EXPECT_EQ(readFailureReason(json(R"({"error":null})")), "Unknown error");
    EXPECT_EQ(readFailureReason(json(R"({})")), "Unknown error");
}

// An empty list is a valid result; absent or null files raise a plain "Exception", while a files
// value or output of the wrong type is a format error.
TEST(Answers, OutputFilesMustBeThere) {
    EXPECT_EQ(readOutputFiles(json(R"({"output":{"files":[]}})")), Json::array());
    EXPECT_EQ(failureOf([] { readOutputFiles(json(R"({})")); }), "Exception: No files in job output");
    EXPECT_EQ(failureOf([] { readOutputFiles(json(R"({"output":{"files":null}})")); }),
              "Exception: No files in job output");
    EXPECT_THROW(readOutputFiles(json(R"({"output":{"files":{}}})")), FormatFailure);
    EXPECT_THROW(readOutputFiles(json(R"({"output":[]})")), FormatFailure);
}

// Entries with the same filename fold into one. Traced: a.mid first sits at position 0 and its
// later twin replaces it with size 2. The entries with no filename and with a null one count as
// the same name, so the null one's values land at position 1. That leaves three entries.
TEST(Answers, DuplicateNamesKeepTheFirstPositionAndTheLastValues) {
    const std::vector<Json> entries = uniqueFileEntries(json(R"([
        {"filename":"a.mid","size":1},
        {"type":"x"},
        {"filename":"b.pdf"},
        {"filename":"a.mid","size":2},
        {"filename":null,"type":"y"}])"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], json(R"({"filename":"a.mid","size":2})"));
    EXPECT_EQ(entries[1], json(R"({"filename":null,"type":"y"})"));
    EXPECT_EQ(entries[2], json(R"({"filename":"b.pdf"})"));

    // A list item that is not an object, or a filename that is not a string, fails the whole
    // reading.
    EXPECT_THROW(uniqueFileEntries(json(R"([{"filename":"a"},"b"])")), FormatFailure);
    EXPECT_THROW(uniqueFileEntries(json(R"([{"filename":7}])")), FormatFailure);
}

TEST(Answers, FileEntryKeysTakeDefaultsAndMustHaveTheirTypes) {
    const FileEntry full = readFileEntry(json(
        R"({"filename":"x.mid","type":"MIDI","category":"audio","size":9007199254740993,"path":"jobs/j/x.mid"})"));
    EXPECT_EQ(full.filename, "x.mid");
    EXPECT_EQ(full.type, "MIDI");
    EXPECT_EQ(full.category, "audio");
    EXPECT_EQ(full.size, 9007199254740993);
    EXPECT_EQ(full.path, "jobs/j/x.mid");

    // Null and absent keys take the same defaults: "unknown" for the three texts, 0 for size and
    // an empty path.
    const FileEntry empty = readFileEntry(json(R"({"type":null})"));
    EXPECT_EQ(empty.filename, "unknown");
    EXPECT_EQ(empty.type, "unknown");
    EXPECT_EQ(empty.category, "unknown");
    EXPECT_EQ(empty.size, 0);
    EXPECT_EQ(empty.path, "");

    // size must be an integer in the accepted range, so even 12.0 fails; each of the other keys
    // must be a string.
    for (const char *entry : {R"({"size":12.0})", R"({"size":"12"})", R"({"size":18446744073709551615})",
                              R"({"type":1})", R"({"category":true})", R"({"path":[]})"})
        EXPECT_THROW(readFileEntry(json(entry)), FormatFailure) << entry;
    EXPECT_EQ(failureOf([] { readFileEntry(json(R"({"size":1.5})")); }),
              R"(TypeError: "size" should be an integer but is a real number)");
}

TEST(Answers, LogValuesShowWhatCameBeforeAnyTypeCheck) {
    const Json entry = json(R"({"size":1.5,"category":"audio","path":null})");
    // describeValue reads the raw value, so 1.5 shows as written even though readFileEntry would
    // reject it as a size.
    EXPECT_EQ(describeValue(entry, "size", "0"), "1.5");
    EXPECT_EQ(describeValue(entry, "category", "unknown"), "audio");
    EXPECT_EQ(describeValue(entry, "path", ""), "");
}

// Anything that copies or dumps an answer later recurses once per level, so the reading
// refuses one that nests past the limit before a value is built.
TEST(Answers, AnAnswerIsBoundedInDepthAndSize) {
    // Builds `levels` nested objects. For 3: the loop adds `{"a":` twice, then `{}` and two
    // closing braces give `{"a":{"a":{}}}`.
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 1; i < levels; ++i)
            text += R"({"a":)";
        text += "{}" + std::string(std::size_t(levels - 1), '}');
        return QString::fromStdString(text);
    };
    EXPECT_NO_THROW(parseJsonObject(nested(kMaxJsonDepth)));
    // The 300000-level case gives the same message, showing that depth is refused before any
    // recursive build could run that deep.
    for (const int levels : {kMaxJsonDepth + 1, 300000})
        EXPECT_EQ(failureOf([&] { parseJsonObject(nested(levels)); }),
                  "FormatException: the answer is nested deeper than 64 levels")
            << levels;

    // Six characters before the padding and two after make the text exactly kMaxAnswerBytes long,
    // which is accepted; one more 'x' is refused.
    const QString padding = QString(kMaxAnswerBytes - 8, QLatin1Char('x'));
    EXPECT_NO_THROW(parseJsonObject(R"({"a":")" + padding + R"("})"));
    EXPECT_EQ(failureOf([&] { parseJsonObject(R"({"a":")" + padding + R"(x"})"); }),
              "FormatException: the answer is larger than 4194304 bytes");
}

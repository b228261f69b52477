#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// Reading the backend's answers: plain functions from text or parsed JSON to values, each
// throwing FormatFailure (or AppException where the caller reports a missing part itself).
namespace tremolark::backend {

// Keys stay in the order the backend wrote them, so log lines show the answer as it came.
using Json = nlohmann::ordered_json;

// How deeply an answer may nest its arrays and objects.
inline constexpr int kMaxJsonDepth = 64;

// A JSON object; anything else (not JSON, an array, a number, ...) throws FormatFailure, and
// so does a text larger than kMaxAnswerBytes as UTF-8 or nested deeper than kMaxJsonDepth.
Json parseJsonObject(const QString &text);

// "jobId" of a job request's answer: none when missing or null; not text throws.
std::optional<QString> readJobId(const Json &answer);

struct JobStatus {
    QString status;  // "UNKNOWN" when the answer has none
    Json data;       // null when the answer has none
};

// "status" and "data" of a status answer; "status" must be text when present.
JobStatus readJobStatus(const Json &answer);

// "data" of a "COMPLETED" or "FAILED" answer, which must be an object.
const Json &readEndedJobData(const JobStatus &status);

// The reason of a failed job as text: "error" itself when it is text, its JSON otherwise,
// "Unknown error" when missing or null.
QString readFailureReason(const Json &data);

// "output"."files" of a completed job's data; throws AppException("No files in job output")
// when either is missing or null, FormatFailure when they are not an object and a list.
const Json &readOutputFiles(const Json &data);

// The entries by "filename" ("unknown" when missing or null), in first-seen order, a later
// entry replacing an earlier one of the same name. Each entry must be an object whose name
// is text.
std::vector<Json> uniqueFileEntries(const Json &files);

// One file entry's keys, each with its default when missing or null.
struct FileEntry {
    QString filename;
    QString type;
    QString category;
    qint64 size = 0;
    QString path;
};

// The entry's name ("unknown" when missing or null); it must be text.
QString readFilename(const Json &entry);
// The entry's keys as they stand, for log lines, before any type is checked.
QString describeValue(const Json &entry, const char *key, const QString &fallback);
// All five keys, type-checked: texts, and an integer size.
FileEntry readFileEntry(const Json &entry);

}  // namespace tremolark::backend

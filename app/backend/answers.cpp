/*
 * Turns the backend's answer text into JSON and reads its parts with type checks. parseJsonObject
 * checks the text's size, depth and NUL bytes before parsing. The readers then take the job id and
 * status, an ended job's data, its failure reason or its output files, and each file entry's
 * fields. Lookups go through member(), so a missing key and a JSON null are treated alike. A wrong
 * type ends in a FormatFailure whose text names the key, the expected kind and the kind found.
 */
#include "backend/answers.h"

#include "backend/http.h"
#include "net/json_limits.h"

#include <QHash>

#include <cstdint>
#include <limits>

namespace tremolark::backend {
namespace {

// The kind of a value as a phrase for TypeError texts; binary and discarded values fall to the
// default.
QString kindOf(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return QStringLiteral("a boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("an integer");
    case Json::value_t::number_float:
        return QStringLiteral("a real number");
    case Json::value_t::string:
        return QStringLiteral("text");
    case Json::value_t::array:
        return QStringLiteral("a list");
    case Json::value_t::object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("an unknown value");
    }
}

[[noreturn]] void throwWrongType(const QString &what, const QString &expected, const Json &value) {
    // Example: "size" holding 1.5 gives "TypeError: "size" should be an integer but is a real
    // number".
    throw FormatFailure(QStringLiteral("TypeError: %1 should be %2 but is %3").arg(what, expected, kindOf(value)));
}

// The value under key, or null when the key is missing.
const Json &member(const Json &object, const char *key) {
    // Static so the returned reference stays valid after the call; Json's find yields end() on a
    // non-object, so such a value reads as having no keys.
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

QString textOr(const Json &object, const char *key, const QString &fallback) {
    const Json &value = member(object, key);
    // Missing and null both take the fallback; an empty string is text and comes back as it
    // stands.
    if (value.is_null())
        return fallback;
    if (!value.is_string())
        throwWrongType(QStringLiteral("\"%1\"").arg(QLatin1String(key)), QStringLiteral("text"), value);
    return QString::fromStdString(value.get<std::string>());
}

}  // namespace

Json parseJsonObject(const QString &text) {
    const std::string utf8 = text.toStdString();
    // Checked before parsing: a deep answer would overflow the stack wherever it is copied or
    // dumped later, e.g. into the trace.
    if (const auto problem = net::jsonLimitProblem(utf8, {kMaxAnswerBytes, kMaxJsonDepth}))
        throw FormatFailure(QStringLiteral("FormatException: the answer is ") + *problem);
    // JSON text never holds a NUL, and the parser would take one for the end of the text,
    // reading whatever came before it as the whole answer.
    if (utf8.find('\0') != std::string::npos)
        throw FormatFailure(QStringLiteral("FormatException: the answer holds a NUL character"));
    Json value;
    try {
        value = Json::parse(utf8);
    } catch (const Json::exception &error) {
        throw FormatFailure(QStringLiteral("FormatException: ") + QString::fromUtf8(error.what()));
    }
    // Valid JSON of another kind, e.g. "[1]", throws "TypeError: the answer should be an object
    // but is a list".
    if (!value.is_object())
        throwWrongType(QStringLiteral("the answer"), QStringLiteral("an object"), value);
    return value;
}

std::optional<QString> readJobId(const Json &answer) {
    if (member(answer, "jobId").is_null())
        return std::nullopt;
    // Only non-null values reach here, so the empty fallback is never returned; an empty string
    // gives an empty id, not none.
    return textOr(answer, "jobId", {});
}

JobStatus readJobStatus(const Json &answer) {
    return {textOr(answer, "status", QStringLiteral("UNKNOWN")), member(answer, "data")};
}

const Json &readEndedJobData(const JobStatus &status) {
    if (!status.data.is_object())
        throwWrongType(QStringLiteral("\"data\""), QStringLiteral("an object"), status.data);
    return status.data;
}

QString readFailureReason(const Json &data) {
    // Read through member(), so data that is not an object also gives "Unknown error"; an object
    // or number comes back as its compact JSON, e.g. 42 as "42".
    const Json &error = member(data, "error");
    if (error.is_null())
        return QStringLiteral("Unknown error");
    if (error.is_string())
        return QString::fromStdString(error.get<std::string>());
    return QString::fromStdString(error.dump());
}

const Json &readOutputFiles(const Json &data) {
    const Json &output = member(data, "output");
    // Missing or null means the job produced nothing and gives the plain AppException; a present
    // value of the wrong type is a format fault.
    if (output.is_null())
        throw AppException(QStringLiteral("No files in job output"));
    if (!output.is_object())
        throwWrongType(QStringLiteral("\"output\""), QStringLiteral("an object"), output);
    const Json &files = member(output, "files");
    if (files.is_null())
        throw AppException(QStringLiteral("No files in job output"));
    if (!files.is_array())
        throwWrongType(QStringLiteral("\"files\""), QStringLiteral("a list"), files);
    return files;
}

std::vector<Json> uniqueFileEntries(const Json &files) {
    std::vector<Json> entries;
    QHash<QString, std::size_t> positions;  // a long list must not cost a scan per entry
    for (const Json &entry : files) {
        const QString name = readFilename(entry);
        const auto seen = positions.constFind(name);
        // Example: names a, b, a give [second a, b]: the later entry takes the first one's slot,
        // so order follows first sightings. Entries without a name all count as "unknown" and
        // collapse into the last of them.
        if (seen == positions.cend()) {
            positions.insert(name, entries.size());
            entries.push_back(entry);
        } else {
            entries[*seen] = entry;
        }
    }
    return entries;
}

QString readFilename(const Json &entry) {
    if (!entry.is_object())
        throwWrongType(QStringLiteral("a file entry"), QStringLiteral("an object"), entry);
    return textOr(entry, "filename", QStringLiteral("unknown"));
}

QString describeValue(const Json &entry, const char *key, const QString &fallback) {
    const Json &value = member(entry, key);
    if (value.is_null())
        return fallback;
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Unlike the typed readers this never throws: a number or object shows as its JSON, e.g. size
    // 12 gives "12".
    return QString::fromStdString(value.dump());
}

FileEntry readFileEntry(const Json &entry) {
    FileEntry file;
    file.filename = readFilename(entry);
    const Json &size = member(entry, "size");
    // An unsigned value above the qint64 range would not fit get<qint64>: 2^63 is rejected here,
    // 2^63 - 1 passes on.
    if (size.is_number_unsigned() && size.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        throw FormatFailure(QStringLiteral("TypeError: \"size\" is too large for a 64-bit integer"));
    // is_number_integer is true for signed and unsigned values alike, so every remaining integer
    // is taken; a missing or null size leaves 0, a real number or text throws.
    if (size.is_number_integer())
        file.size = size.get<qint64>();
    else if (!size.is_null())
        throwWrongType(QStringLiteral("\"size\""), QStringLiteral("an integer"), size);
    file.type = textOr(entry, "type", QStringLiteral("unknown"));
    file.category = textOr(entry, "category", QStringLiteral("unknown"));
    file.path = textOr(entry, "path", {});
    return file;
}

}  // namespace tremolark::backend

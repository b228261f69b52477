/*
 * Implements the Firestore value model and a small Cloud Firestore REST client. A Value owns a
 * heap variant whose alternative index is its Kind, and Fields is an ordered list of unique names.
 * wireValue and valueFromWire convert between Values and the REST API's one-member JSON objects,
 * and any kind they do not model is kept as raw JSON. Firestore::Private builds URLs, attaches the
 * user's ID token and sends requests through the app's RestClient. It turns transport failures and
 * non-2xx answers into FirebaseException. Each public method checks its path segments first, then
 * does a GET, a DELETE, a runQuery or a commit with one write.
 */
#include "firebase/firestore.h"

#include "firebase/app.h"
#include "firebase/auth.h"
#include "firebase/firebase_exception.h"
#include "firebase/rest.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <variant>

namespace firebase {

using detail::Json;
using detail::fromStd;
using detail::toStd;

namespace {

// Every exception built in this file carries this plugin name, so its text reads
// "[cloud_firestore/code] message".
const QString kPlugin = QStringLiteral("cloud_firestore");

using detail::kMaxJsonDepth;

FirebaseException firestoreFailure(const QString &code, const QString &message) {
    return FirebaseException(kPlugin, code, message);
}

// An answer that arrived but cannot be used is code "internal", with the detail in parentheses,
// e.g. "... could not be read (not a JSON object)."
FirebaseException malformed(const QString &what) {
    return firestoreFailure(QStringLiteral("internal"), QStringLiteral("Cloud Firestore's answer could not be read (%1).").arg(what));
}

FirebaseException invalidArgument(const QString &message) {
    return firestoreFailure(QStringLiteral("invalid-argument"), message);
}

// An empty marker for the placeholder alternative. The defaulted equality lets the variant's ==
// compile, so any two placeholders compare equal.
struct ServerTimestampTag {
    friend bool operator==(const ServerTimestampTag &, const ServerTimestampTag &) = default;
};

// Holds the wire JSON of a kind this client does not model; two Raw values are equal when their
// JSON is equal.
struct Raw {
    Json json;
    friend bool operator==(const Raw &a, const Raw &b) { return a.json == b.json; }
};

// Names with articles, used in requireKind's messages. Other and any value outside the enum reach
// the final return.
const char *kindName(Value::Kind kind) {
    switch (kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Boolean: return "a boolean";
    case Value::Kind::Integer: return "an integer";
    case Value::Kind::Double: return "a double";
    case Value::Kind::String: return "a string";
    case Value::Kind::Timestamp: return "a timestamp";
    case Value::Kind::Map: return "a map";
    case Value::Kind::Array: return "an array";
    case Value::Kind::ServerTimestamp: return "a server timestamp placeholder";
    case Value::Kind::Other: break;
    }
    return "a value of another kind";
}

}  // namespace

// The alternatives are in the order of Value::Kind.
struct Value::Data {
    // kind() casts index() straight to Kind, so this order must match the enum: monostate is 0
    // (Null) and Raw is 9 (Other). Reordering one without the other breaks kind() and every switch
    // on it.
    std::variant<std::monostate, bool, qint64, double, QString, Timestamp, Fields, std::vector<Value>, ServerTimestampTag, Raw> v;
};

// ---- Fields

Fields::Fields(std::initializer_list<std::pair<QString, Value>> entries) {
    // Goes through set, so a repeated name keeps its first position and its last value: {{"a", 1},
    // {"a", 2}} gives one entry, a = 2.
    for (const auto &[name, value] : entries)
        set(name, value);
}

bool Fields::contains(const QString &name) const { return find(name) != nullptr; }

// A linear scan over m_entries. The returned pointer points into the vector, so a later set that
// appends may reallocate and leave it dangling.
const Value *Fields::find(const QString &name) const {
    for (const auto &[key, value] : m_entries) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

// An existing name is replaced where it stands and a new name is appended. Because of this,
// m_entries never holds two entries with the same name.
void Fields::set(const QString &name, Value value) {
    for (auto &[key, existing] : m_entries) {
        if (key == name) {
            existing = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(name, std::move(value));
}

// Documents are maps: the order fields come in is kept for display, not compared.
bool operator==(const Fields &a, const Fields &b) {
    // Names are unique on both sides, so equal sizes plus every name of a found in b with an equal
    // value means the same set of fields, in any order.
    if (a.size() != b.size())
        return false;
    for (const auto &[name, value] : a) {
        const Value *other = b.find(name);
        if (!other || !(*other == value))
            return false;
    }
    return true;
}

// ---- Value

Value::Value() : d(std::make_unique<Data>()) {}
// Delegates to Value(), whose monostate alternative is the Null kind.
Value::Value(std::nullptr_t) : Value() {}
Value::Value(bool value) : d(std::make_unique<Data>(Data{value})) {}
// An int is widened to qint64, so Value(5) is an Integer rather than a Double or a Boolean.
Value::Value(int value) : d(std::make_unique<Data>(Data{qint64(value)})) {}
Value::Value(qint64 value) : d(std::make_unique<Data>(Data{value})) {}
Value::Value(double value) : d(std::make_unique<Data>(Data{value})) {}
// Without this overload, a string literal would pick Value(bool), because a pointer-to-bool
// conversion beats the user-defined conversion to QString. The text is decoded as UTF-8.
Value::Value(const char *value) : d(std::make_unique<Data>(Data{QString::fromUtf8(value)})) {}
Value::Value(QString value) : d(std::make_unique<Data>(Data{std::move(value)})) {}
Value::Value(Timestamp value) : d(std::make_unique<Data>(Data{std::move(value)})) {}
Value::Value(Fields value) : d(std::make_unique<Data>(Data{std::move(value)})) {}
Value::Value(std::vector<Value> value) : d(std::make_unique<Data>(Data{std::move(value)})) {}

// This is the only way to build the placeholder; no constructor takes the tag.
Value Value::serverTimestamp() {
    Value value;
    value.d->v = ServerTimestampTag{};
    return value;
}

Value::~Value() = default;
// A deep copy of the variant, nested Fields and arrays included. A moved-from source, whose d is
// null, copies as a fresh Null.
Value::Value(const Value &other) : d(std::make_unique<Data>(other.d ? *other.d : Data{})) {}
// Moving leaves other.d null. kind() and operator== treat that state as Null, and the copy
// constructor and copy assignment accept it.
Value::Value(Value &&other) noexcept = default;
Value &Value::operator=(const Value &other) {
    if (this != &other)
        d = std::make_unique<Data>(other.d ? *other.d : Data{});
    return *this;
}
Value &Value::operator=(Value &&other) noexcept = default;

// A null d exists only after a move; it reads as Null so that moved-from values stay usable.
Value::Kind Value::kind() const { return d ? Kind(d->v.index()) : Kind::Null; }

namespace {

// Throws invalid-argument with text such as "The value is a string, not an integer."
void requireKind(Value::Kind kind, Value::Kind wanted) {
    if (kind != wanted)
        throw invalidArgument(QStringLiteral("The value is %1, not %2.").arg(QLatin1String(kindName(kind)), QLatin1String(kindName(wanted))));
}

}  // namespace

bool Value::toBool() const {
    requireKind(kind(), Kind::Boolean);
    return std::get<bool>(d->v);
}
qint64 Value::toInteger() const {
    requireKind(kind(), Kind::Integer);
    return std::get<qint64>(d->v);
}
double Value::toDouble() const {
    // An integer is widened on request. Magnitudes above 2^53 round to the nearest representable
    // double.
    if (kind() == Kind::Integer)
        return double(std::get<qint64>(d->v));
    requireKind(kind(), Kind::Double);
    return std::get<double>(d->v);
}
QString Value::toString() const {
    requireKind(kind(), Kind::String);
    return std::get<QString>(d->v);
}
Timestamp Value::toTimestamp() const {
    requireKind(kind(), Kind::Timestamp);
    return std::get<Timestamp>(d->v);
}
const Fields &Value::toMap() const {
    requireKind(kind(), Kind::Map);
    return std::get<Fields>(d->v);
}
const std::vector<Value> &Value::toArray() const {
    requireKind(kind(), Kind::Array);
    return std::get<std::vector<Value>>(d->v);
}

bool operator==(const Value &a, const Value &b) {
    if (a.kind() != b.kind())
        return false;
    // The kinds already match, so a null d on either side means both are Null.
    if (!a.d || !b.d)
        return true;  // both null
    if (a.kind() == Value::Kind::Double) {
        const double x = std::get<double>(a.d->v), y = std::get<double>(b.d->v);
        // NaN counts as equal to NaN, so a value read back compares equal to the one written. 0.0
        // and -0.0 compare equal.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    // For maps this uses the order-insensitive Fields equality, arrays compare element by element,
    // and Raw compares its JSON.
    return a.d->v == b.d->v;
}

namespace detail {

// The wire form of values; a friend of Value for the kinds kept as raw JSON.
struct ValueCodec {
    // Valid only for kind Other: std::get throws bad_variant_access for any other alternative.
    // Both callers reach this only after handling every other kind.
    static Json raw(const Value &value) { return std::get<Raw>(value.d->v).json; }
    static Value fromRaw(Json json) {
        Value value;
        value.d->v = Raw{std::move(json)};
        return value;
    }
};

// Declared ahead of time because wireFields, wireValue and fieldsFromWire call each other
// recursively.
Json wireValue(const Value &value);
Value valueFromWire(const Json &json, int depth = 0);

// The keys are raw field names, not fieldPath's quoted form; only masks and transforms use quoted
// paths.
Json wireFields(const Fields &fields) {
    Json object = Json::object();
    for (const auto &[name, value] : fields)
        object[toStd(name)] = wireValue(value);
    return object;
}

Json wireValue(const Value &value) {
    switch (value.kind()) {
    case Value::Kind::Null:
        return Json{{"nullValue", nullptr}};
    case Value::Kind::Boolean:
        return Json{{"booleanValue", value.toBool()}};
    case Value::Kind::Integer:
        // A 64-bit integer is written as decimal text, e.g. 42 becomes {"integerValue": "42"}.
        // parseInteger accepts both text and a JSON number on the way back.
        return Json{{"integerValue", std::to_string(value.toInteger())}};
    case Value::Kind::Double: {
        const double number = value.toDouble();
        // JSON has no NaN or infinities; the protocol spells them as text.
        if (std::isnan(number))
            return Json{{"doubleValue", "NaN"}};
        if (std::isinf(number))
            return Json{{"doubleValue", number > 0 ? "Infinity" : "-Infinity"}};
        return Json{{"doubleValue", number}};
    }
    case Value::Kind::String:
        return Json{{"stringValue", toStd(value.toString())}};
    case Value::Kind::Timestamp:
        return Json{{"timestampValue", toStd(value.toTimestamp().rfc3339)}};
    case Value::Kind::Map: {
        // An empty map is sent as {"mapValue": {}} with no "fields" member. valueFromWire reads a
        // missing "fields" as an empty map, so the round trip holds. Arrays follow the same rule
        // with "values".
        Json map = Json::object();
        if (!value.toMap().isEmpty())
            map["fields"] = wireFields(value.toMap());
        return Json{{"mapValue", map}};
    }
    case Value::Kind::Array: {
        Json array = Json::object();
        if (!value.toArray().empty()) {
            Json values = Json::array();
            for (const Value &element : value.toArray())
                values.push_back(wireValue(element));
            array["values"] = std::move(values);
        }
        return Json{{"arrayValue", array}};
    }
    case Value::Kind::ServerTimestamp:
        // Placeholders are legal only as top-level fields. writeFor takes those out before calling
        // wireValue, so reaching this means the placeholder is nested in a map or an array, or
        // came through toJson.
        throw invalidArgument(QStringLiteral("A server timestamp can only be a top-level field of a write."));
    case Value::Kind::Other:
        break;
    }
    return ValueCodec::raw(value);
}

namespace {

// Each nesting level adds one to depth, which valueFromWire checks. Names are stored through set,
// so a name that appears twice keeps its last value.
Fields fieldsFromWire(const Json &object, int depth) {
    Fields fields;
    for (auto it = object.begin(); it != object.end(); ++it)
        fields.set(fromStd(it.key()), valueFromWire(it.value(), depth + 1));
    return fields;
}

// Accepts a JSON integer or decimal text. An unsigned number above qint64's maximum is rejected.
// The pattern refuses "+5", " 5" and "1e3". toLongLong reports overflow, so "9223372036854775808"
// gives nullopt and the caller throws "integerValue of the wrong type".
std::optional<qint64> parseInteger(const Json &json) {
    if (json.is_number_integer()) {
        if (json.is_number_unsigned() && json.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return json.get<qint64>();
    }
    if (!json.is_string())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
    const QString text = fromStd(json.get_ref<const std::string &>());
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<double> parseDouble(const Json &json) {
    // Any JSON number, integers included, becomes a double.
    if (json.is_number())
        return json.get<double>();
    if (!json.is_string())
        return std::nullopt;
    const std::string &text = json.get_ref<const std::string &>();
    // Only the three spellings that wireValue writes are accepted as text; "nan", "inf" and any
    // other text are refused.
    if (text == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (text == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

}  // namespace

Value valueFromWire(const Json &json, int depth) {
    // The top level is depth 0, and each nested map or array adds one. Throwing here, before
    // recursing, bounds the recursion on deeply nested answers.
    if (depth > kMaxJsonDepth)
        throw malformed(QStringLiteral("values nested too deeply"));
    // The single member's name is the kind tag. An empty object, or one with two tags, is refused
    // rather than guessed at.
    if (!json.is_object() || json.size() != 1)
        throw malformed(QStringLiteral("a value is not an object with one member"));
    const std::string &kind = json.begin().key();
    const Json &content = json.begin().value();
    // Builds messages such as "integerValue of the wrong type".
    const auto wrong = [&kind] { return malformed(QStringLiteral("%1 of the wrong type").arg(fromStd(kind))); };

    if (kind == "nullValue") {
        // Both a JSON null and the enum text "NULL_VALUE" read as null.
        if (!content.is_null() && content != "NULL_VALUE")
            throw wrong();
        return Value();
    }
    if (kind == "booleanValue") {
        if (!content.is_boolean())
            throw wrong();
        return Value(content.get<bool>());
    }
    if (kind == "integerValue") {
        const auto number = parseInteger(content);
        if (!number)
            throw wrong();
        return Value(*number);
    }
    if (kind == "doubleValue") {
        const auto number = parseDouble(content);
        if (!number)
            throw wrong();
        return Value(*number);
    }
    if (kind == "stringValue") {
        if (!content.is_string())
            throw wrong();
        return Value(fromStd(content.get_ref<const std::string &>()));
    }
    if (kind == "timestampValue") {
        if (!content.is_string())
            throw wrong();
        // The timestamp text is kept exactly as received, without parsing, so writing it back
        // reproduces it unchanged.
        return Value(Timestamp{fromStd(content.get_ref<const std::string &>())});
    }
    if (kind == "mapValue") {
        if (!content.is_object())
            throw wrong();
        const auto fields = content.find("fields");
        if (fields == content.end())
            return Value(Fields{});
        if (!fields->is_object())
            throw wrong();
        return Value(fieldsFromWire(*fields, depth));
    }
    if (kind == "arrayValue") {
        if (!content.is_object())
            throw wrong();
        const auto values = content.find("values");
        std::vector<Value> elements;
        if (values != content.end()) {
            if (!values->is_array())
                throw wrong();
            elements.reserve(values->size());
            for (const Json &element : *values)
                elements.push_back(valueFromWire(element, depth + 1));
        }
        return Value(std::move(elements));
    }
    // Bytes, references, geo points: kept as they came, so that a copy writes them back.
    return ValueCodec::fromRaw(json);
}

// A document without a "fields" member has no fields. Its values start at depth 0.
Fields documentFields(const Json &document) {
    if (!document.is_object())
        throw malformed(QStringLiteral("a document is not an object"));
    const auto fields = document.find("fields");
    if (fields == document.end())
        return {};
    if (!fields->is_object())
        throw malformed(QStringLiteral("a document's fields are not an object"));
    return fieldsFromWire(*fields, 0);
}

}  // namespace detail

// Both directions use the same converters as requests and answers. toJson therefore throws for a
// placeholder, and fromJson applies the nesting limit starting from depth 0.
nlohmann::json Value::toJson() const { return nlohmann::json(detail::wireValue(*this)); }

Value Value::fromJson(const nlohmann::json &json) { return detail::valueFromWire(Json(json)); }

QString Value::toDebugString() const {
    switch (kind()) {
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::Boolean:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Integer:
        return QString::number(toInteger());
    case Kind::Double:
        // Doubles are rendered through the wire form, so 1.5 prints as 1.5, while NaN and the
        // infinities print as quoted protocol text such as "NaN".
        return fromStd(detail::wireValue(*this).begin().value().dump());
    case Kind::String:
        // Strings are printed without quotes, so the string "1" and the integer 1 look the same in
        // a log line.
        return toString();
    case Kind::Timestamp:
        return QStringLiteral("Timestamp(%1)").arg(toTimestamp().rfc3339);
    case Kind::Map: {
        QStringList parts;
        for (const auto &[name, value] : toMap())
            parts << name + QStringLiteral(": ") + value.toDebugString();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Kind::Array: {
        QStringList parts;
        for (const Value &value : toArray())
            parts << value.toDebugString();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Kind::ServerTimestamp:
        return QStringLiteral("serverTimestamp()");
    case Kind::Other:
        break;
    }
    return fromStd(detail::ValueCodec::raw(*this).dump());
}

// ---- Firestore

namespace {

// Canonical status codes by HTTP status, for answers that carry no status of their own.
QString codeForHttpStatus(int status) {
    // Used when an answer carries no usable status, e.g. 503 becomes "unavailable". Any status not
    // listed, 502 included, becomes "unknown".
    switch (status) {
    case 400: return QStringLiteral("invalid-argument");
    case 401: return QStringLiteral("unauthenticated");
    case 403: return QStringLiteral("permission-denied");
    case 404: return QStringLiteral("not-found");
    case 409: return QStringLiteral("aborted");
    case 429: return QStringLiteral("resource-exhausted");
    case 499: return QStringLiteral("cancelled");
    case 500: return QStringLiteral("internal");
    case 501: return QStringLiteral("unimplemented");
    case 503: return QStringLiteral("unavailable");
    case 504: return QStringLiteral("deadline-exceeded");
    default: return QStringLiteral("unknown");
    }
}

struct ServiceError {
    QString code;
    QString message;
};

// The error object of a refused call; a query may send it as the first element of an array.
std::optional<ServiceError> serviceError(const tremolark::net::Answer &answer) {
    // A body that does not parse, or has no "error" object, gives nullopt, and callers then fall
    // back to the HTTP status.
    const auto json = detail::parseJson(answer.bytes);
    if (!json)
        return std::nullopt;
    const Json *holder = &*json;
    if (json->is_array() && !json->empty())
        holder = &json->front();
    const Json *error = detail::objectMember(*holder, "error");
    if (!error)
        return std::nullopt;
    // Only an all-caps status name is trusted; "PERMISSION_DENIED" becomes "permission-denied".
    // Any other status text is ignored in favor of the HTTP status.
    static const QRegularExpression statusPattern(QStringLiteral("^[A-Z_]+$"));
    const auto status = detail::stringMember(*error, "status");
    ServiceError result;
    result.code = status && statusPattern.match(*status).hasMatch()
                      ? status->toLower().replace(QLatin1Char('_'), QLatin1Char('-'))
                      : codeForHttpStatus(answer.statusCode);
    // A missing message becomes empty, and refusal then substitutes a generic text.
    result.message = detail::stringMember(*error, "message").value_or(QString());
    return result;
}

// An answer past the cap did arrive: it is one that cannot be read.
FirebaseException transportFailure(const tremolark::net::TransportFailure &failure, std::chrono::milliseconds timeout) {
    // An answer over the size cap did arrive, so it is reported as "internal" like any unreadable
    // answer. Every other transport failure becomes "unavailable", with the timeout used in the
    // description.
    const QString cause = detail::describe(failure, timeout);
    if (failure.kind() == tremolark::net::TransportFailure::Kind::TooLarge)
        return malformed(cause);
    return firestoreFailure(QStringLiteral("unavailable"),
                            QStringLiteral("Cloud Firestore could not be reached (network error: %1).").arg(cause));
}

// With no error body, a 403 becomes "[cloud_firestore/permission-denied] Cloud Firestore answered
// with HTTP status 403."
FirebaseException refusal(const tremolark::net::Answer &answer) {
    const auto error = serviceError(answer);
    const QString code = error ? error->code : codeForHttpStatus(answer.statusCode);
    const QString message = error && !error->message.isEmpty()
                                ? error->message
                                : QStringLiteral("Cloud Firestore answered with HTTP status %1.").arg(answer.statusCode);
    return firestoreFailure(code, message);
}

Json answerJson(const tremolark::net::Answer &answer) {
    // Any non-2xx status throws before parsing, so the body of a refused call is never read as a
    // result. A 2xx body that does not parse is "internal".
    if (answer.statusCode < 200 || answer.statusCode >= 300)
        throw refusal(answer);
    QString problem;
    auto json = detail::parseJson(answer.bytes, &problem);
    if (!json)
        throw malformed(problem);
    return std::move(*json);
}

// A collection or document id is one path segment, whatever it holds.
void checkSegment(const QString &segment, const char *what) {
    // "." and ".." would act as relative path steps in a URL, and "/" would reach a different
    // resource, such as a subcollection. All are refused before any request is made.
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
        segment.contains(QLatin1Char('/')))
        throw invalidArgument(QStringLiteral("\"%1\" is not a valid %2.").arg(segment, QLatin1String(what)));
}

// Field names other than plain identifiers are quoted, so that "a.b" stays one field.
QString fieldPath(const QString &name) {
    // Plain identifiers pass through unchanged. "a.b" becomes `a.b`, and x`y becomes `x\`y`.
    static const QRegularExpression simple(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
    if (name.isEmpty())
        throw invalidArgument(QStringLiteral("A field name cannot be empty."));
    if (simple.match(name).hasMatch())
        return name;
    QString quoted = name;
    // Backslashes are escaped before backticks; in the other order, the backslashes added for
    // backticks would be doubled again.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('`'), QStringLiteral("\\`"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

QString generatedId() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(20);
    for (int i = 0; i < 20; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return id;
}

// One write of a commit: the plain fields, and the placeholders as server-time transforms.
Json writeFor(const QString &name, const Fields &fields, bool merge) {
    Json plain = Json::object();
    Json mask = Json::array();
    Json transforms = Json::array();
    // A placeholder becomes a REQUEST_TIME transform and is left out of both the fields and the
    // mask; every other field is written plainly and named in the mask.
    for (const auto &[field, value] : fields) {
        const QString path = fieldPath(field);
        if (value.kind() == Value::Kind::ServerTimestamp) {
            transforms.push_back(Json{{"fieldPath", toStd(path)}, {"setToServerValue", "REQUEST_TIME"}});
            continue;
        }
        plain[toStd(field)] = detail::wireValue(value);
        mask.push_back(toStd(path));
    }
    Json write{{"update", Json{{"name", toStd(name)}, {"fields", plain}}}};
    // With merge, the mask lists only the plain fields, so other fields stored on the server are
    // kept. Without merge, the exists:false precondition turns the write into a create, and the
    // server refuses it if the document is already there.
    if (merge)
        write["updateMask"] = Json{{"fieldPaths", mask}};
    else
        write["currentDocument"] = Json{{"exists", false}};
    if (!transforms.empty())
        write["updateTransforms"] = transforms;
    return write;
}

}  // namespace

struct Firestore::Private {
    // Points at the emulator when loopbackBase accepts the configured host, otherwise at the
    // public endpoint; "/v1" is appended in both cases. The database is always "(default)" of the
    // app's project.
    explicit Private(App &app)
        : app(app), rest(app.rest()), timeout(app.settings().requestTimeout),
          base(detail::loopbackBase(app.settings().firestoreEmulatorHost).value_or(QStringLiteral("https://firestore.googleapis.com")) +
               QStringLiteral("/v1")),
          databasePath(QStringLiteral("projects/%1/databases/(default)/documents").arg(app.options().projectId)) {}

    // The resource name inside request bodies, and the same path percent-encoded for URLs.
    QString documentName(const QString &collection, const QString &id) const {
        // Left unencoded, because request bodies carry the resource name as it is.
        return databasePath + QLatin1Char('/') + collection + QLatin1Char('/') + id;
    }
    QUrl url(const QString &collection = {}, const QString &id = {}, const char *verb = nullptr) const {
        // "/", "(" and ")" stay literal, so "(default)" and the path separators survive encoding.
        // The collection and id are fully encoded, so an id "a b" becomes "a%20b" and any
        // character stays inside its own segment.
        QByteArray path = base.toUtf8() + '/' + QUrl::toPercentEncoding(databasePath, "/()");
        if (!collection.isEmpty())
            path += '/' + QUrl::toPercentEncoding(collection) + '/' + QUrl::toPercentEncoding(id);
        if (verb)
            path += verb;
        return QUrl::fromEncoded(path, QUrl::StrictMode);
    }

    QCoro::Task<tremolark::net::Answer> send(QByteArray verb, QUrl url, QByteArray body) {
        // The QPointer becomes null when the Firestore object is destroyed during a suspension.
        // After each co_await it is checked before anything reachable from this is used.
        QPointer<Firestore> guard(&app.firestore());
        // Copied before the first suspension, so the failure message below does not need to read
        // this.
        const std::chrono::milliseconds limit = timeout;
        tremolark::net::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
        // Requests carry the signed-in user's ID token, renewed when it is about to expire.
        if (const auto user = app.auth().currentUser()) {
            QString token;
            std::optional<FirebaseException> failure;
            try {
                token = co_await user->getIdToken();
            } catch (const FirebaseException &caught) {
                failure = caught;
            }
            if (failure) {
                // A network failure while renewing the token is reported as "unavailable"; any
                // other token failure is reported as "unauthenticated", keeping the auth error's
                // message.
                const bool network = failure->code() == QLatin1String("network-request-failed");
                throw firestoreFailure(network ? QStringLiteral("unavailable") : QStringLiteral("unauthenticated"),
                                       failure->message());
            }
            if (!guard)
                throw detail::appDeleted();
            headers.append(tremolark::net::bearer(token));
        }
        tremolark::net::Answer answer;
        std::optional<tremolark::net::TransportFailure> failure;
        try {
            answer = co_await rest.send(verb, url, headers, body);
        } catch (const tremolark::net::TransportFailure &caught) {
            failure = caught;
        }
        // The request ends early when the app goes; nothing of it may be touched then.
        if (!guard)
            throw detail::appDeleted();
        if (failure)
            throw transportFailure(*failure, limit);
        co_return answer;
    }

    // Each commit carries exactly one write. On success, the body only has to be a JSON object;
    // its contents are not used.
    QCoro::Task<> commit(Json write) {
        const QByteArray body = detail::toBody(Json{{"writes", Json::array({std::move(write)})}});
        const QUrl target = url({}, {}, ":commit");
        const auto answer = co_await send(QByteArrayLiteral("POST"), target, body);
        if (!answerJson(answer).is_object())
            throw malformed(QStringLiteral("not a JSON object"));
    }

    App &app;
    detail::RestClient &rest;
    std::chrono::milliseconds timeout;
    QString base;
    QString databasePath;
};

Firestore::Firestore(App &app) : d(std::make_unique<Private>(app)) {}

Firestore::~Firestore() = default;

QCoro::Task<DocumentSnapshot> Firestore::getDocument(QString collection, QString id) {
    checkSegment(collection, "collection");
    checkSegment(id, "document id");
    const QUrl target = d->url(collection, id);
    const auto answer = co_await d->send(QByteArrayLiteral("GET"), target, QByteArray());
    // A 404 counts as a missing document only when its error body says "not-found". A 404 without
    // that body falls through to answerJson and throws.
    if (answer.statusCode == 404) {
        const auto error = serviceError(answer);
        if (error && error->code == QLatin1String("not-found"))
            co_return DocumentSnapshot{id, false, {}};
    }
    // The snapshot's id is the caller's id, not one read from the answer.
    co_return DocumentSnapshot{id, true, detail::documentFields(answerJson(answer))};
}

QCoro::Task<QList<DocumentSnapshot>> Firestore::queryWhereEqual(QString collection,
                                                                 QList<std::pair<QString, Value>> conditions, int limit) {
    checkSegment(collection, "collection");
    if (limit <= 0)
        throw invalidArgument(QStringLiteral("A query's limit must be positive."));
    // Each value goes through wireValue, so a placeholder used as a condition throws
    // invalid-argument.
    Json filters = Json::array();
    for (const auto &[field, value] : conditions)
        filters.push_back(Json{{"fieldFilter", Json{{"field", Json{{"fieldPath", toStd(fieldPath(field))}}},
                                                    {"op", "EQUAL"},
                                                    {"value", detail::wireValue(value)}}}});
    Json query{{"from", Json::array({Json{{"collectionId", toStd(collection)}}})}};
    // No conditions means no "where" clause, which returns the first `limit` documents. One
    // condition is sent as a plain filter, and two or more are joined with AND.
    if (filters.size() == 1)
        query["where"] = filters.front();
    else if (!filters.empty())
        query["where"] = Json{{"compositeFilter", Json{{"op", "AND"}, {"filters", filters}}}};
    query["limit"] = limit;

    const QByteArray body = detail::toBody(Json{{"structuredQuery", std::move(query)}});
    const QUrl target = d->url({}, {}, ":runQuery");
    const auto answer = co_await d->send(QByteArrayLiteral("POST"), target, body);
    const Json json = answerJson(answer);
    if (!json.is_array())
        throw malformed(QStringLiteral("query results are not an array"));
    QList<DocumentSnapshot> documents;
    // The server's limit is repeated here, so no more than `limit` snapshots are returned even if
    // the answer holds more.
    for (const Json &entry : json) {
        if (!entry.is_object())
            throw malformed(QStringLiteral("a query result is not an object"));
        const auto document = entry.find("document");
        if (document == entry.end())
            continue;  // progress entries without a match
        const auto name = document->is_object() ? detail::stringMember(*document, "name") : std::nullopt;
        if (!name)
            throw malformed(QStringLiteral("a query result has no document name"));
        // The id is the last segment of the resource name, e.g. ".../documents/users/abc" gives
        // "abc".
        documents.append(DocumentSnapshot{name->section(QLatin1Char('/'), -1), true, detail::documentFields(*document)});
        if (documents.size() == limit)
            break;
    }
    co_return documents;
}

QCoro::Task<> Firestore::setMerge(QString collection, QString id, Fields fields) {
    checkSegment(collection, "collection");
    checkSegment(id, "document id");
    // writeFor runs before the commit, so an empty field name also fails with invalid-argument
    // before anything is sent.
    co_await d->commit(writeFor(d->documentName(collection, id), fields, /*merge=*/true));
}

QCoro::Task<QString> Firestore::add(QString collection, Fields fields) {
    checkSegment(collection, "collection");
    // The id is generated locally, so it is known before the commit. Because the write is a
    // create, a clash with an existing document makes the commit fail instead of overwriting.
    const QString id = generatedId();
    co_await d->commit(writeFor(d->documentName(collection, id), fields, /*merge=*/false));
    co_return id;
}

QCoro::Task<> Firestore::deleteDocument(QString collection, QString id) {
    checkSegment(collection, "collection");
    checkSegment(id, "document id");
    const QUrl target = d->url(collection, id);
    const auto answer = co_await d->send(QByteArrayLiteral("DELETE"), target, QByteArray());
    // Uses the same 404 / "not-found" rule as getDocument, so deleting a missing document
    // succeeds.
    if (answer.statusCode == 404) {
        const auto error = serviceError(answer);
        if (error && error->code == QLatin1String("not-found"))
            co_return;
    }
    // Called only for its checks: a refusal or an unreadable body throws, and the parsed result is
    // discarded.
    answerJson(answer);
}

}  // namespace firebase

/*
 * Checks and rewrites Firestore's JSON-encoded typed values, compares them, and reads or edits
 * nested fields by path. normalizedValue and normalizedFields call each other through mapValue and
 * arrayValue. Every failure throws InvalidValue with a location such as "doc.a.values[2]", built
 * up as they descend. valuesEqual relies on the normalized shape, because it reads
 * arrayValue.values and mapValue.fields with at(), which throws when they are absent.
 * parseFieldPath turns a dotted path into segments, which findField, setField and removeField then
 * walk through mapValue.fields levels.
 */
#include "devserver/firestore_values.h"

#include "devserver/time_format.h"

#include <charconv>
#include <cmath>

namespace devserver::firestore {
namespace {

// Builds every error message of this file, so they all share one prefix that names the location.
[[noreturn]] void fail(const std::string &where, const std::string &what) {
    throw InvalidValue("Invalid value at '" + where + "': " + what);
}

// True only when the whole text is a base-10 int64. "12x" stops early and fails the end check,
// "99999999999999999999" overflows and sets ec, and an empty string is refused explicitly.
bool isInt64Text(const std::string &text) {
    std::int64_t parsed = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// doubleValue as a number; the JSON mapping also allows "NaN", "Infinity" and "-Infinity".
std::optional<double> doubleOf(const Json &value) {
    // JSON numbers of any kind, integer or float, are accepted as they are.
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        if (text == "NaN")
            return std::nan("");
        if (text == "Infinity")
            return INFINITY;
        if (text == "-Infinity")
            return -INFINITY;
    }
    // Any other string or type yields none, which callers treat as not a double.
    return std::nullopt;
}

// Precondition: value is a non-empty object. The key of its first member, which for these callers
// is its only member, names the value kind.
const std::string &kindOf(const Json &value) { return value.begin().key(); }

}  // namespace

Json normalizedValue(const Json &value, const std::string &where) {
    // A typed value has exactly one member, so {} and {"stringValue":"a","integerValue":"1"} both
    // fail here.
    if (!value.is_object() || value.size() != 1)
        fail(where, "a value is an object with exactly one of nullValue, booleanValue, integerValue, doubleValue, "
                    "timestampValue, stringValue, bytesValue, referenceValue, geoPointValue, arrayValue, mapValue");
    const std::string &kind = kindOf(value);
    const Json &inner = value.begin().value();
    if (kind == "nullValue") {
        // Accepts JSON null or the enum name string, and always stores plain null.
        if (!inner.is_null() && inner != "NULL_VALUE")
            fail(where, "nullValue must be null");
        return {{"nullValue", nullptr}};
    }
    if (kind == "booleanValue") {
        if (!inner.is_boolean())
            fail(where, "booleanValue must be true or false");
        return value;
    }
    if (kind == "integerValue") {
        // A JSON integer becomes its decimal text, so {"integerValue": 5} is stored as
        // {"integerValue": "5"}, the same form that string input keeps.
        if (inner.is_number_integer())
            return {{"integerValue", inner.dump()}};
        if (!inner.is_string() || !isInt64Text(inner.get<std::string>()))
            fail(where, "integerValue must be a 64-bit integer");
        return value;
    }
    if (kind == "doubleValue") {
        // The value is kept as it came, so a number stays a number and "NaN" stays a string;
        // doubleOf accepts both.
        if (!doubleOf(inner))
            fail(where, "doubleValue must be a number");
        return value;
    }
    if (kind == "timestampValue") {
        // Only the format is checked here. The original text is stored, and instants are compared
        // later through parseTimestampNanos.
        if (!inner.is_string() || !parseTimestampNanos(inner.get<std::string>()))
            fail(where, "timestampValue must be an RFC 3339 time");
        return value;
    }
    if (kind == "stringValue" || kind == "referenceValue") {
        if (!inner.is_string())
            fail(where, kind + " must be a string");
        return value;
    }
    if (kind == "bytesValue") {
        const auto isBase64 = [](const std::string &text) {
            // Only the alphabet is checked, covering both the standard and URL-safe sets plus
            // padding. Length and the position of padding are not checked.
            return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=-_") ==
                   std::string::npos;
        };
        if (!inner.is_string() || !isBase64(inner.get<std::string>()))
            fail(where, "bytesValue must be base64");
        return value;
    }
    if (kind == "geoPointValue") {
        if (!inner.is_object())
            fail(where, "geoPointValue must be an object");
        // Either coordinate may be absent; any other key, or a coordinate that is not a number,
        // fails.
        for (const auto &[key, coordinate] : inner.items()) {
            if ((key != "latitude" && key != "longitude") || !coordinate.is_number())
                fail(where, "geoPointValue has only numeric latitude and longitude");
        }
        return value;
    }
    if (kind == "arrayValue") {
        // inner must be {} or exactly {"values": ...}. An empty object becomes {"values": []} in
        // the stored form built below.
        if (!inner.is_object() || (inner.size() == 1 && !inner.contains("values")) || inner.size() > 1)
            fail(where, "arrayValue must be {\"values\": [...]}");
        Json values = Json::array();
        if (inner.contains("values")) {
            if (!inner["values"].is_array())
                fail(where, "arrayValue.values must be an array");
            for (std::size_t i = 0; i < inner["values"].size(); ++i) {
                const Json &element = inner["values"][i];
                // Only direct nesting of arrays is refused, so an array can still hold a mapValue
                // that holds an array. Each element is normalized with its index added to the
                // location.
                if (element.is_object() && element.contains("arrayValue"))
                    fail(where, "an array cannot directly contain another array");
                values.push_back(normalizedValue(element, where + ".values[" + std::to_string(i) + "]"));
            }
        }
        return {{"arrayValue", {{"values", values}}}};
    }
    if (kind == "mapValue") {
        if (!inner.is_object() || (inner.size() == 1 && !inner.contains("fields")) || inner.size() > 1)
            fail(where, "mapValue must be {\"fields\": {...}}");
        // A missing fields member normalizes as an empty object, so {"mapValue": {}} is stored as
        // {"mapValue": {"fields": {}}}.
        return {{"mapValue", {{"fields", normalizedFields(inner.value("fields", Json::object()), where)}}}};
    }
    // Reached for any kind that none of the branches above match; fail never returns.
    fail(where, "unknown value kind \"" + kind + "\"");
}

Json normalizedFields(const Json &fields, const std::string &where) {
    if (!fields.is_object())
        fail(where, "fields must be an object");
    Json out = Json::object();
    for (const auto &[name, value] : fields.items()) {
        // Each field extends the location, so a bad value under the name "a" is reported at where
        // + ".a".
        if (name.empty())
            fail(where, "a field name must not be empty");
        out[name] = normalizedValue(value, where + "." + name);
    }
    return out;
}

// Anything that is not a one-member object is unequal, even to itself.
bool valuesEqual(const Json &a, const Json &b) {
    if (!a.is_object() || !b.is_object() || a.size() != 1 || b.size() != 1)
        return false;
    const std::string &kindA = kindOf(a);
    const std::string &kindB = kindOf(b);
    const bool numberA = kindA == "integerValue" || kindA == "doubleValue";
    const bool numberB = kindB == "integerValue" || kindB == "doubleValue";
    // Numbers compare across kinds: {"integerValue": "1"} and {"doubleValue": 1.0} are equal
    // because both become 1.0. Two integers compare as their stored strings, not through double.
    if (numberA && numberB) {
        if (kindA == "integerValue" && kindB == "integerValue")
            return a.begin().value() == b.begin().value();
        // A doubleValue that fails doubleOf becomes NaN. NaN never equals anything, including a
        // value given as "NaN".
        const auto asDouble = [](const Json &v) {
            return kindOf(v) == "integerValue" ? std::stod(v.begin().value().get<std::string>())
                                               : doubleOf(v.begin().value()).value_or(std::nan(""));
        };
        return asDouble(a) == asDouble(b);
    }
    if (kindA != kindB)
        return false;
    const Json &innerA = a.begin().value();
    const Json &innerB = b.begin().value();
    if (kindA == "timestampValue")
        return parseTimestampNanos(innerA.get<std::string>()) == parseTimestampNanos(innerB.get<std::string>());
    if (kindA == "arrayValue") {
        const Json &valuesA = innerA.at("values");
        const Json &valuesB = innerB.at("values");
        // Arrays are equal only when they have the same length and their elements are pairwise
        // equal in order.
        if (valuesA.size() != valuesB.size())
            return false;
        for (std::size_t i = 0; i < valuesA.size(); ++i) {
            if (!valuesEqual(valuesA[i], valuesB[i]))
                return false;
        }
        return true;
    }
    if (kindA == "mapValue") {
        const Json &fieldsA = innerA.at("fields");
        const Json &fieldsB = innerB.at("fields");
        // Equal sizes, plus every name of A found in B with an equal value, means the name sets
        // match, so member order does not matter.
        if (fieldsA.size() != fieldsB.size())
            return false;
        for (const auto &[name, value] : fieldsA.items()) {
            const auto other = fieldsB.find(name);
            if (other == fieldsB.end() || !valuesEqual(value, *other))
                return false;
        }
        return true;
    }
    // The remaining kinds (null, boolean, string, bytes, reference, geo point) compare as plain
    // JSON.
    return innerA == innerB;
}

// Scans once, one character at a time. A backtick that opens an empty segment starts quoted mode,
// where a backslash takes the next character literally and '.' is ordinary, so "`a.b`.c" gives
// {"a.b", "c"}.
std::vector<std::string> parseFieldPath(const std::string &path) {
    std::vector<std::string> segments;
    std::string current;
    bool quoted = false;
    bool segmentWasQuoted = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (quoted) {
            if (c == '\\' && i + 1 < path.size()) {
                current += path[++i];
            } else if (c == '`') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '`' && current.empty()) {
            // segmentWasQuoted lets a quoted empty name such as "``" pass the empty-segment checks
            // below.
            quoted = segmentWasQuoted = true;
        } else if (c == '.') {
            // An unquoted empty segment, as in "a..b" or ".a", is refused.
            if (current.empty() && !segmentWasQuoted)
                throw InvalidValue("Invalid field path \"" + path + "\": empty segment");
            segments.push_back(std::move(current));
            current.clear();
            segmentWasQuoted = false;
        } else {
            current += c;
        }
    }
    // An unclosed backtick, a trailing dot as in "a.", or an empty path fails. The last segment is
    // pushed only after the loop.
    if (quoted || (current.empty() && !segmentWasQuoted))
        throw InvalidValue("Invalid field path \"" + path + "\"");
    segments.push_back(std::move(current));
    return segments;
}

// Returns a pointer into fields that is valid while fields is unchanged. It returns null when a
// segment is missing, or when an intermediate value is not a mapValue with fields. For {"a":
// {"mapValue": {"fields": {"b": ...}}}} and the path {"a","b"}, it points at b's value.
const Json *findField(const Json &fields, const std::vector<std::string> &path) {
    const Json *level = &fields;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto it = level->find(path[i]);
        if (it == level->end())
            return nullptr;
        if (i + 1 == path.size())
            return &*it;
        const auto map = it->find("mapValue");
        if (map == it->end() || !map->contains("fields"))
            return nullptr;
        level = &(*map)["fields"];
    }
    // Reached only for an empty path.
    return nullptr;
}

// Creates or replaces each intermediate level as a mapValue. Setting {"a","b"} where a is a
// stringValue discards that string and turns a into a map holding b.
void setField(Json &fields, const std::vector<std::string> &path, Json value) {
    Json *level = &fields;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Json &entry = (*level)[path[i]];
        if (!entry.is_object() || !entry.contains("mapValue"))
            entry = {{"mapValue", {{"fields", Json::object()}}}};
        Json &map = entry["mapValue"];
        if (!map.contains("fields"))
            map["fields"] = Json::object();
        level = &map["fields"];
    }
    (*level)[path.back()] = std::move(value);
}

// Stops without change when an intermediate level is missing or is not a map. Erasing an absent
// last name is also a no-op.
void removeField(Json &fields, const std::vector<std::string> &path) {
    Json *level = &fields;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const auto it = level->find(path[i]);
        if (it == level->end() || !it->contains("mapValue") || !(*it)["mapValue"].contains("fields"))
            return;
        level = &(*it)["mapValue"]["fields"];
    }
    level->erase(path.back());
}

}  // namespace devserver::firestore

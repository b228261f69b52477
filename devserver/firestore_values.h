#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Firestore's typed values as they travel in JSON ({"stringValue": "x"}), and field paths.
namespace devserver::firestore {

using Json = nlohmann::json;

// A value or field path that is not well formed; the message says what and where.
struct InvalidValue : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The value in its stored form (integers as strings, null as null); throws InvalidValue.
Json normalizedValue(const Json &value, const std::string &where);
// A "fields" object whose every value is normalized; throws InvalidValue.
Json normalizedFields(const Json &fields, const std::string &where);

// Firestore's equality: 1 equals 1.0, timestamps compare as instants, maps and arrays deeply.
bool valuesEqual(const Json &a, const Json &b);

// "a.b", "`odd.name`.c" → {"a", "b"}, {"odd.name", "c"}; throws InvalidValue.
std::vector<std::string> parseFieldPath(const std::string &path);

// Reading and changing a "fields" object by path (through mapValue levels).
const Json *findField(const Json &fields, const std::vector<std::string> &path);
void setField(Json &fields, const std::vector<std::string> &path, Json value);
void removeField(Json &fields, const std::vector<std::string> &path);

}  // namespace devserver::firestore

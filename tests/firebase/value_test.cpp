// Firestore values in their wire form.

#include "firebase/firebase_exception.h"
#include "firebase/firestore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using firebase::Value;
using nlohmann::json;
using ::testing::HasSubstr;

// Returns the text of the FirebaseException the call throws, or "no failure" if it returns
// normally, so a missing failure shows as a readable mismatch; an exception of any other type is
// not caught here and escapes to gtest.
std::string failureOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const firebase::FirebaseException &failure) {
        return failure.text().toStdString();
    }
    return "no failure";
}

TEST(ValueTest, WireFormsReadAndWriteBack) {
    struct Case {
        const char *wire;
        Value::Kind kind;
        const char *written;  // nullptr: the same as read
    };
    // A number 12 is written back as the string "12" and a whole double 3 as 3.0; NaN, -Infinity
    // and the int64 maximum 9223372036854775807 stay strings; a referenceValue is read as
    // Kind::Other yet written back unchanged.
    const Case cases[] = {
        {R"({"nullValue":null})", Value::Kind::Null, nullptr},
        {R"({"booleanValue":false})", Value::Kind::Boolean, nullptr},
        {R"({"integerValue":"9223372036854775807"})", Value::Kind::Integer, nullptr},
        {R"({"integerValue":12})", Value::Kind::Integer, R"({"integerValue":"12"})"},
        {R"({"doubleValue":1.0})", Value::Kind::Double, nullptr},
        {R"({"doubleValue":3})", Value::Kind::Double, R"({"doubleValue":3.0})"},
        {R"({"doubleValue":"NaN"})", Value::Kind::Double, nullptr},
        {R"({"doubleValue":"-Infinity"})", Value::Kind::Double, nullptr},
        {R"({"stringValue":"é🎻"})", Value::Kind::String, nullptr},
        {R"({"timestampValue":"2026-12-16T05:40:00.000000001Z"})", Value::Kind::Timestamp, nullptr},
        {R"({"mapValue":{"fields":{"a":{"arrayValue":{"values":[{"nullValue":null}]}}}}})", Value::Kind::Map, nullptr},
        {R"({"arrayValue":{}})", Value::Kind::Array, nullptr},
        {R"({"referenceValue":"projects/p/databases/(default)/documents/c/d"})", Value::Kind::Other, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wire);
        const Value value = Value::fromJson(json::parse(c.wire));
        EXPECT_EQ(value.kind(), c.kind);
        // dump() compares exact text, so key order and number format must come back byte for byte.
        EXPECT_EQ(value.toJson().dump(), c.written ? c.written : c.wire);
        EXPECT_EQ(Value::fromJson(value.toJson()), value);
    }
}

TEST(ValueTest, MalformedValuesFailClearly) {
    // 200 nested arrayValue levels around one string; the case expects this depth to be refused,
    // not read.
    std::string deep = R"({"stringValue":"bottom"})";
    for (int i = 0; i < 200; ++i)
        deep = R"({"arrayValue":{"values":[)" + deep + "]}}";
    // Among them, "99999999999999999999" exceeds the int64 maximum, "12.5" is not whole, and "1.5"
    // is a string double that is not one of the special names.
    for (const std::string &wire : std::vector<std::string>{
             R"({})", R"({"booleanValue":true,"stringValue":"x"})", R"([])", R"({"booleanValue":"true"})",
             R"({"integerValue":"12.5"})", R"({"integerValue":"99999999999999999999"})", R"({"doubleValue":"1.5"})",
             R"({"stringValue":5})", R"({"timestampValue":null})", R"({"mapValue":{"fields":[]}})",
             R"({"arrayValue":{"values":{}}})", R"({"arrayValue":{"values":[{"stringValue":1}]}})", deep}) {
        SCOPED_TRACE(wire.substr(0, 60));
        EXPECT_THAT(failureOf([&] { Value::fromJson(json::parse(wire)); }), HasSubstr("[cloud_firestore/internal] "));
    }
}

// A flag of the wrong type is a failure, never a silent false.
TEST(ValueTest, ReadingAnotherKindFails) {
    // A string holding "true" is not taken as a flag; the failure text names both the actual and
    // the asked-for kind.
    const Value text("true");
    EXPECT_THAT(failureOf([&] { text.toBool(); }), HasSubstr("[cloud_firestore/invalid-argument] The value is a string, not a boolean."));
    EXPECT_THAT(failureOf([&] { Value().toMap(); }), HasSubstr("[cloud_firestore/invalid-argument] "));
    // toJson of a server timestamp fails with invalid-argument.
    EXPECT_THAT(failureOf([&] { Value::serverTimestamp().toJson(); }), HasSubstr("[cloud_firestore/invalid-argument] "));
}

}  // namespace

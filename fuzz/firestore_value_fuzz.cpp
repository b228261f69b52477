// Firestore values in their wire form, as the client reads them from a document. A value is
// read or refused with a Firestore failure; a value read writes back to a wire form that reads
// as the same value again (the verification check copies "token", "createdAt" and
// "expiresAt" from one record into another, unchanged), and renders for the log.

#include "fuzz_support.h"

#include "firebase/firebase_exception.h"
#include "firebase/firestore.h"
#include "net/json_limits.h"

#include <nlohmann/json.hpp>

namespace {

using tremolark::fuzz::expect;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    // What the client parses at all: answers within the bounds it holds every answer to.
    if (tremolark::net::jsonLimitProblem(text, {4 * 1024 * 1024, 64}))
        return 0;
    const nlohmann::json json = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (json.is_discarded())
        return 0;

    std::optional<firebase::Value> value;
    try {
        value = firebase::Value::fromJson(json);
    } catch (const firebase::FirebaseException &failure) {
        expect(failure.text().startsWith(QStringLiteral("[cloud_firestore/internal] ")),
               "a malformed value failed with " + tremolark::fuzz::toStd(failure.text()));
        return 0;
    } catch (const std::exception &other) {
        tremolark::fuzz::broken(std::string("reading a value failed with a failure that is not ours: ") + other.what());
    }

    nlohmann::json written;
    try {
        written = value->toJson();
    } catch (const std::exception &other) {
        tremolark::fuzz::broken(std::string("a value read cannot be written back: ") + other.what());
    }
    try {
        const firebase::Value again = firebase::Value::fromJson(written);
        expect(again == *value, "a value written back reads as another value: " + json.dump() + " became " + written.dump());
    } catch (const std::exception &other) {
        tremolark::fuzz::broken(std::string("a value written back cannot be read: ") + other.what() + " in " +
                                written.dump());
    }
    (void)value->toDebugString();
    return 0;
}

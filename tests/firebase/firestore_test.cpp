// Firestore operations over real loopback HTTP, checked in the stand-in's store.

#include "firebase/firebase_exception.h"
#include "support/firebase_fixture.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace tremolark::testing;
using firebase::Fields;
using firebase::Value;
using nlohmann::json;
using ::testing::HasSubstr;

class FirestoreTest : public FirebaseFixture {
protected:
    void SetUp() override {
        FirebaseFixture::SetUp();
        // If the base set-up skipped or failed, there is no server to sign in against, so signing
        // in is left out.
        if (IsSkipped() || HasFatalFailure())
            return;
        signIn(createAccount(/*emailVerified=*/true));
    }

    // The raw stored JSON in the service's typed form, such as {"booleanValue": true}, or nothing
    // when no such document exists.
    std::optional<json> stored(const std::string &collection, const std::string &id) {
        return server().store().document(collection, id);
    }
};

TEST_F(FirestoreTest, GetDocumentTellsExistingFromMissing) {
    // The document is stored in typed form, and the client must hand it back as plain Fields.
    server().store().putDocument("users", "u1", json{{"emailVerified", {{"booleanValue", true}}},
                                                     {"email", {{"stringValue", "ada@example.com"}}}});

    const auto found = await(firestore().getDocument(QStringLiteral("users"), QStringLiteral("u1")));
    EXPECT_TRUE(found.exists);
    EXPECT_EQ(found.id, QStringLiteral("u1"));
    EXPECT_EQ(found.fields, (Fields{{QStringLiteral("emailVerified"), true}, {QStringLiteral("email"), "ada@example.com"}}));

    // A missing document is no failure: it comes back with exists false and no fields.
    const auto missing = await(firestore().getDocument(QStringLiteral("users"), QStringLiteral("nobody")));
    EXPECT_FALSE(missing.exists);
    EXPECT_TRUE(missing.fields.isEmpty());
}

TEST_F(FirestoreTest, QueryReturnsOnlyDocumentsMatchingEveryCondition) {
    const auto record = [](const char *email, bool verified) {
        return json{{"email", {{"stringValue", email}}}, {"verified", {{"booleanValue", verified}}}};
    };
    // Each of the first two records fails exactly one condition, "verified" or "email", so a query
    // that checked only one of them would also return it.
    server().store().putDocument("emailVerifications", "a-unverified", record("ada@example.com", false));
    server().store().putDocument("emailVerifications", "b-other", record("bob@example.com", true));
    server().store().putDocument("emailVerifications", "c-match", record("ada@example.com", true));

    const auto query = [&](const char *email) {
        // The limit of 1 cannot hide a wrong match, because exactly one record matches both
        // conditions.
        return await(firestore().queryWhereEqual(QStringLiteral("emailVerifications"),
                                                 {{QStringLiteral("email"), email}, {QStringLiteral("verified"), true}}, 1));
    };
    const auto matches = query("ada@example.com");
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches[0].id, QStringLiteral("c-match"));
    EXPECT_TRUE(matches[0].exists);
    EXPECT_EQ(matches[0].fields, (Fields{{QStringLiteral("email"), "ada@example.com"}, {QStringLiteral("verified"), true}}));

    // A query without matches gives an empty list rather than a failure.
    EXPECT_TRUE(query("carol@example.com").isEmpty());
}

// "keep" is left out of the write, so it shows whether the merge kept fields it was not given.
TEST_F(FirestoreTest, MergeWriteChangesOnlyTheGivenFieldsAndStampsServerTime) {
    server().store().putDocument("users", "u1", json{{"keep", {{"stringValue", "as it was"}}},
                                                     {"emailVerified", {{"booleanValue", false}}}});
    const auto before = QDateTime::currentDateTimeUtc().addSecs(-5);

    // Value::serverTimestamp() carries no time of its own; the stored document must hold a
    // timestampValue that the server filled in.
    await(firestore().setMerge(QStringLiteral("users"), QStringLiteral("u1"),
                               {{QStringLiteral("emailVerified"), true}, {QStringLiteral("verifiedAt"), Value::serverTimestamp()}}));

    const auto document = stored("users", "u1");
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["keep"], (json{{"stringValue", "as it was"}}));
    EXPECT_EQ((*document)["emailVerified"], (json{{"booleanValue", true}}));
    // A missing timestampValue gives an empty string, which parses to an invalid date, so the
    // ASSERT below catches it and shows the stored value.
    const auto stamp = QDateTime::fromString(QString::fromStdString((*document)["verifiedAt"].value("timestampValue", "")),
                                             Qt::ISODateWithMs);
    ASSERT_TRUE(stamp.isValid()) << (*document)["verifiedAt"].dump();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QDateTime::currentDateTimeUtc().addSecs(5));

    // A merge write creates what is missing.
    await(firestore().setMerge(QStringLiteral("users"), QStringLiteral("u2"), {{QStringLiteral("email"), "bo@example.com"}}));
    // u2 did not exist, so after the merge it holds exactly the one written field.
    EXPECT_EQ(stored("users", "u2"), (json{{"email", {{"stringValue", "bo@example.com"}}}}));
}

TEST_F(FirestoreTest, AddStoresUnderANewGeneratedId) {
    const Fields record{{QStringLiteral("email"), "ada@example.com"}, {QStringLiteral("deletedAt"), Value::serverTimestamp()}};
    const QString first = await(firestore().add(QStringLiteral("deletedAccounts"), record));
    const QString second = await(firestore().add(QStringLiteral("deletedAccounts"), record));

    // The generated id must consist of exactly 20 letters or digits, and the two adds must not
    // share one.
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9]{20}$"));
    EXPECT_TRUE(idPattern.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
    const auto document = stored("deletedAccounts", first.toStdString());
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["email"], (json{{"stringValue", "ada@example.com"}}));
    EXPECT_TRUE((*document)["deletedAt"].contains("timestampValue"));
}

// A delete of a document that is already gone is expected to succeed like the first one.
TEST_F(FirestoreTest, DeleteRemovesTheDocumentAndAMissingOneIsFine) {
    server().store().putDocument("users", "u1", json{{"email", {{"stringValue", "ada@example.com"}}}});
    await(firestore().deleteDocument(QStringLiteral("users"), QStringLiteral("u1")));
    EXPECT_FALSE(stored("users", "u1"));
    await(firestore().deleteDocument(QStringLiteral("users"), QStringLiteral("u1")));
}

// Whatever a document holds, a value read and written back is stored exactly as it was.
TEST_F(FirestoreTest, ValuesReadCopyBackUnchanged) {
    // One field of each value kind, including the edge cases: the lowest 64-bit integer as a
    // string, 0.1, a double that is a whole number, a timestamp with nanoseconds, nested and empty
    // maps and arrays, bytes and a geo point.
    const json original = {
        {"flag", {{"booleanValue", true}}},
        {"text", {{"stringValue", "Grüße, \"quoted\" 🎻"}}},
        {"nothing", {{"nullValue", nullptr}}},
        {"big", {{"integerValue", "-9223372036854775808"}}},
        {"ratio", {{"doubleValue", 0.1}}},
        {"whole", {{"doubleValue", 1.0}}},
        {"when", {{"timestampValue", "2026-12-16T05:40:00.123456789Z"}}},
        {"nested", {{"mapValue", {{"fields", {{"inner", {{"arrayValue", {{"values", {{{"integerValue", "1"}}, {{"stringValue", "two"}}}}}}}}}}}}}},
        {"emptyMap", {{"mapValue", {{"fields", json::object()}}}}},
        {"emptyList", {{"arrayValue", {{"values", json::array()}}}}},
        {"blob", {{"bytesValue", "AAEC/w=="}}},
        {"place", {{"geoPointValue", {{"latitude", 48.2}, {"longitude", 16.37}}}}},
    };
    // Goes through the client in both directions: read as Fields, then written back to a new
    // document by a merge.
    server().store().putDocument("emailVerifications", "source", original);

    const auto read = await(firestore().getDocument(QStringLiteral("emailVerifications"), QStringLiteral("source")));
    await(firestore().setMerge(QStringLiteral("emailVerifications"), QStringLiteral("copy"), read.fields));

    const auto copy = stored("emailVerifications", "copy");
    ASSERT_TRUE(copy);
    // Compared as text, so that 1.0 written back as 1 would show.
    EXPECT_EQ(copy->dump(), original.dump());
}

// An id is one path segment: odd characters stay in it, and nothing can leave the collection.
TEST_F(FirestoreTest, IdsAreSinglePathSegments) {
    const auto usersBefore = server().store().collection("users");
    // Spaces, URL-reserved characters, a percent sequence and colons or parentheses must each
    // reach the store as one document under exactly this id, and be found and deleted by it.
    for (const QString &id : {QStringLiteral("with space"), QStringLiteral("ü?#&=+"), QStringLiteral("%2F.."),
                             QStringLiteral("a:b(c)")}) {
        SCOPED_TRACE(id.toStdString());
        await(firestore().setMerge(QStringLiteral("users"), id, {{QStringLiteral("n"), 1}}));
        EXPECT_TRUE(stored("users", id.toStdString()));
        EXPECT_TRUE(await(firestore().getDocument(QStringLiteral("users"), id)).exists);
        await(firestore().deleteDocument(QStringLiteral("users"), id));
        EXPECT_FALSE(stored("users", id.toStdString()));
    }
    // An empty id, dot segments, slashes and a path that climbs out of users are refused before
    // any request changes the store.
    for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                             QStringLiteral("../emailVerifications/x")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_THAT(failureOf(firestore().setMerge(QStringLiteral("users"), id, {{QStringLiteral("n"), 1}})).toStdString(),
                    HasSubstr("[cloud_firestore/invalid-argument] "));
        EXPECT_THAT(failureOf(firestore().getDocument(QStringLiteral("users"), id)).toStdString(),
                    HasSubstr("[cloud_firestore/invalid-argument] "));
    }
    // A collection path with slashes in it is refused as well.
    EXPECT_THAT(failureOf(firestore().add(QStringLiteral("users/x/notes"), {})).toStdString(),
                HasSubstr("[cloud_firestore/invalid-argument] "));
    // The checks below show that none of the refused ids wrote anywhere, in users or in the
    // collection the climbing path aims at.
    EXPECT_EQ(server().store().collection("users"), usersBefore);
    EXPECT_TRUE(server().store().collection("emailVerifications").empty());
}

TEST_F(FirestoreTest, RefusalsCarryTheStatusAsCode) {
    devserver::Fault unavailable;
    unavailable.status = 503;
    unavailable.body = R"({"error": {"code": 503, "message": "The service is currently unavailable.", "status": "UNAVAILABLE"}})";
    unavailable.remaining = 1;
    server().setFault("documents:get", unavailable);
    // The code in the text matches the answer's status, UNAVAILABLE, and the message is taken over
    // unchanged.
    EXPECT_EQ(failureOf(firestore().getDocument(QStringLiteral("users"), QStringLiteral("u1"))).toStdString(),
              "[cloud_firestore/unavailable] The service is currently unavailable.");

    // Without a signed-in user the request carries no token, and the service refuses it.
    await(auth().signOut());
    EXPECT_THAT(failureOf(firestore().getDocument(QStringLiteral("users"), QStringLiteral("u1"))).toStdString(),
                HasSubstr("[cloud_firestore/permission-denied] "));
}

}  // namespace

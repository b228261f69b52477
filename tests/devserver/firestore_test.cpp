/*
 * Drives the dev server's Firestore-style REST endpoints for single-document reads, deletes,
 * commits and structured queries under kRoot. The fixture signs up a user and sends that user's ID
 * token as a bearer header on every call. Tests seed and inspect data directly through the
 * server's Store and compare it with what the HTTP answers carry. Field values use the typed wire
 * form (stringValue, booleanValue and so on), built with str and boolean. The cases cover auth
 * errors, not-found answers, masked merges with server timestamps, preconditions and atomic
 * commits, equality queries with limits, typed round trips, path decoding and malformed input.
 */
#include "devserver_support.h"

#include <regex>

namespace devserver::testing {
namespace {

// kRoot is the URL path prefix for requests, while kNames is the same path without the leading
// "/v1/", the form that document names and error messages use.
const std::string kRoot = "/v1/projects/demo-tremolark/databases/(default)/documents";
const std::string kNames = "projects/demo-tremolark/databases/(default)/documents";

// These wrap a plain value in the typed form the API stores; str("a") gives {"stringValue": "a"}.
Json str(const std::string &text) { return {{"stringValue", text}}; }
Json boolean(bool value) { return {{"booleanValue", value}}; }

class FirestoreTest : public ServerTest {
protected:
    // Every test starts with a signed-up reader whose ID token goes into m_auth, so the calls
    // below pass the auth check unless a test sends other headers.
    FirestoreTest() { m_auth = bearer(signUp("reader@example.test").idToken); }

    // The writes are sent as the commit's "writes" member, and a commit applies them all or none.
    Answer commit(const Json &writes) { return m_http->post(kRoot + ":commit", {{"writes", writes}}, m_auth); }
    Answer query(const Json &structuredQuery) {
        return m_http->post(kRoot + ":runQuery", {{"structuredQuery", structuredQuery}}, m_auth);
    }
    // Reads the stored fields straight from the Store, bypassing HTTP; a missing document yields a
    // null Json, so comparisons with it fail plainly instead of throwing.
    Json fieldsOf(const std::string &collection, const std::string &id) {
        return m_server->store().document(collection, id).value_or(Json());
    }

    httplib::Headers m_auth;
};

TEST_F(FirestoreTest, EveryCallNeedsAValidIdToken) {
    struct Call {
        std::string method;
        std::string path;
    };
    // Covers each endpoint kind: a document GET, a DELETE, a query and a commit.
    const std::vector<Call> calls = {{"GET", kRoot + "/users/u1"},
                                     {"DELETE", kRoot + "/users/u1"},
                                     {"POST", kRoot + ":runQuery"},
                                     {"POST", kRoot + ":commit"}};
    // The seeded document lets the final check show that no refused DELETE removed it.
    m_server->store().putDocument("users", "u1", {{"emailVerified", boolean(true)}});
    const Json body = {{"writes", Json::array()}};
    for (const Call &call : calls) {
        // No header and a non-Bearer scheme both get a 403, while a Bearer value that is not a
        // valid token gets a 401.
        for (const auto &[headers, status] :
             std::vector<std::pair<httplib::Headers, int>>{{{}, 403},
                                                           {bearer("not-a-token"), 401},
                                                           {{{"Authorization", "Basic abc"}}, 403}}) {
            const Answer answer = call.method == "GET"      ? m_http->get(call.path, headers)
                                  : call.method == "DELETE" ? m_http->del(call.path, headers)
                                                            : m_http->post(call.path, body, headers);
            EXPECT_EQ(answer.status, status) << call.method << " " << call.path;
            const Json error = answer.json()["error"];
            EXPECT_EQ(error["code"], status);
            EXPECT_EQ(error["status"], status == 401 ? "UNAUTHENTICATED" : "PERMISSION_DENIED");
            // The message text is compared exactly, with a different fixed wording for 401 and for
            // 403.
            EXPECT_EQ(error["message"], status == 401 ? std::string(
                                                            "Request had invalid authentication credentials. Expected "
                                                            "OAuth 2 access token, login cookie or other valid "
                                                            "authentication credential. See "
                                                            "https://developers.google.com/identity/sign-in/web/"
                                                            "devconsole-project.")
                                                      : std::string("Missing or insufficient permissions."));
        }
    }
    EXPECT_TRUE(m_server->store().document("users", "u1"));
}

TEST_F(FirestoreTest, ReadsOneDocumentOrAnswersNotFound) {
    m_server->store().putDocument("users", "u1", {{"email", str("a@example.test")}, {"emailVerified", boolean(true)}});
    const Answer found = m_http->get(kRoot + "/users/u1", m_auth);
    ASSERT_EQ(found.status, 200);
    const Json document = found.json();
    EXPECT_EQ(document["name"], kNames + "/users/u1");
    EXPECT_EQ(document["fields"], fieldsOf("users", "u1"));
    // Timestamps are expected in UTC with exactly six fractional digits, for example
    // 2026-01-02T03:04:05.123456Z.
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
    EXPECT_TRUE(std::regex_match(document["createTime"].get<std::string>(), time));
    EXPECT_TRUE(std::regex_match(document["updateTime"].get<std::string>(), time));

    const Answer missing = m_http->get(kRoot + "/users/nobody", m_auth);
    EXPECT_EQ(missing.status, 404);
    // The whole error body is compared, including the full document name quoted inside the
    // message.
    EXPECT_EQ(missing.json(), Json({{"error",
                                     {{"code", 404},
                                      {"message", "Document \"" + kNames + "/users/nobody\" not found."},
                                      {"status", "NOT_FOUND"}}}}));
}

TEST_F(FirestoreTest, DeleteRemovesAndMissingDeleteSucceeds) {
    m_server->store().putDocument("users", "u1", {{"email", str("a@example.test")}});
    // Deleting twice returns 200 with an empty object both times, so deleting a document that is
    // already gone is not an error.
    for (int round = 0; round < 2; ++round) {
        const Answer answer = m_http->del(kRoot + "/users/u1", m_auth);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.json(), Json::object());
    }
    EXPECT_FALSE(m_server->store().document("users", "u1"));
}

TEST_F(FirestoreTest, MaskedUpdateMergesAndServerTimeIsTheCommitTime) {
    m_server->store().putDocument("users", "u1",
                                  {{"email", str("old@example.test")},
                                   {"keep", boolean(true)},
                                   {"stale", str("x")},
                                   {"nested", {{"mapValue", {{"fields", {{"a", str("1")}, {"b", str("2")}}}}}}}});
    // Trace of the mask: email is masked and sent, so it changes; stale is masked but not sent, so
    // it is removed; keep is unmasked, so it stays; unmasked is sent but outside the mask, so it
    // is never written; nested.a changes a while b stays.
    const Answer answer = commit({{{"update",
                                    {{"name", kNames + "/users/u1"},
                                     {"fields",
                                      {{"email", str("new@example.test")},
                                       {"unmasked", str("ignored")},
                                       {"nested", {{"mapValue", {{"fields", {{"a", str("changed")}}}}}}}}}}},
                                   {"updateMask", {{"fieldPaths", {"email", "stale", "nested.a"}}}},
                                   {"updateTransforms", {{{"fieldPath", "verifiedAt"}, {"setToServerValue", "REQUEST_TIME"}}}}}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json body = answer.json();
    const std::string commitTime = body["commitTime"];
    EXPECT_TRUE(std::regex_match(commitTime, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
    // The write result carries the commit time as its updateTime and once more as the transform's
    // timestampValue.
    EXPECT_EQ(body["writeResults"],
              Json::array({{{"updateTime", commitTime}, {"transformResults", {{{"timestampValue", commitTime}}}}}}));

    // Masked fields change or go; the rest stays; fields outside the mask are not written.
    EXPECT_EQ(fieldsOf("users", "u1"),
              Json({{"email", str("new@example.test")},
                    {"keep", boolean(true)},
                    {"nested", {{"mapValue", {{"fields", {{"a", str("changed")}, {"b", str("2")}}}}}}},
                    {"verifiedAt", {{"timestampValue", commitTime}}}}));

    // A merge into a missing document creates it.
    ASSERT_EQ(commit({{{"update", {{"name", kNames + "/users/u2"}, {"fields", {{"email", str("b@example.test")}}}}},
                       {"updateMask", {{"fieldPaths", {"email"}}}}}})
                  .status,
              200);
    EXPECT_EQ(fieldsOf("users", "u2"), Json({{"email", str("b@example.test")}}));

    // Without a mask the document is replaced.
    ASSERT_EQ(commit({{{"update", {{"name", kNames + "/users/u1"}, {"fields", {{"only", boolean(false)}}}}}}}).status, 200);
    EXPECT_EQ(fieldsOf("users", "u1"), Json({{"only", boolean(false)}}));
}

TEST_F(FirestoreTest, AddPreconditionRefusesAnExistingDocumentAndTheCommitIsAtomic) {
    // The precondition exists: false makes this write an add, which fails if the document is
    // already there.
    const Json add = {{"update", {{"name", kNames + "/deletedAccounts/abcdefghij0123456789"}, {"fields", {{"email", str("x@example.test")}}}}},
                      {"currentDocument", {{"exists", false}}}};
    ASSERT_EQ(commit(Json::array({add})).status, 200);

    const Answer again = commit(Json::array({add}));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json()["error"]["status"], "ALREADY_EXISTS");
    EXPECT_EQ(again.message(), "Document already exists: " + kNames + "/deletedAccounts/abcdefghij0123456789");

    // A later write failing leaves the earlier ones of the same commit unapplied.
    const Json first = {{"update", {{"name", kNames + "/users/fresh"}, {"fields", {{"email", str("y@example.test")}}}}}};
    // The first write is valid on its own, but the add after it fails, so the commit answers 409
    // and users/fresh is never created.
    EXPECT_EQ(commit(Json::array({first, add})).status, 409);
    EXPECT_FALSE(m_server->store().document("users", "fresh"));

    // The precondition exists: true on a document that does not exist fails with a 404.
    const Json mustExist = {{"update", {{"name", kNames + "/users/ghost"}, {"fields", Json::object()}}},
                            {"currentDocument", {{"exists", true}}}};
    const Answer missing = commit(Json::array({mustExist}));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.message(), "No document to update: " + kNames + "/users/ghost");

    // Writes in one commit see each other, deletes included.
    const Json remove = {{"delete", kNames + "/deletedAccounts/abcdefghij0123456789"}};
    // The delete runs first, so by the time the add checks its precondition the document is gone
    // and the add passes.
    const Answer both = commit(Json::array({remove, add}));
    ASSERT_EQ(both.status, 200) << both.body;
    // A delete's write result is an empty object with no updateTime.
    EXPECT_EQ(both.json()["writeResults"][0], Json::object());
    EXPECT_TRUE(m_server->store().document("deletedAccounts", "abcdefghij0123456789"));
}

TEST_F(FirestoreTest, QueryMatchesEveryEqualityAndHonoursTheLimit) {
    Store &store = m_server->store();
    // Of the four records, b and c have the x address and are verified, a is unverified and d has
    // another address; users/b matches as well but lives in a different collection.
    store.putDocument("emailVerifications", "a", {{"email", str("x@example.test")}, {"verified", boolean(false)}});
    store.putDocument("emailVerifications", "b", {{"email", str("x@example.test")}, {"verified", boolean(true)}, {"token", str("t1")}});
    store.putDocument("emailVerifications", "c", {{"email", str("x@example.test")}, {"verified", boolean(true)}});
    store.putDocument("emailVerifications", "d", {{"email", str("y@example.test")}, {"verified", boolean(true)}});
    store.putDocument("users", "b", {{"email", str("x@example.test")}, {"verified", boolean(true)}});

    const auto where = [](const Json &email, const Json &verified) {
        return Json{{"compositeFilter",
                     {{"op", "AND"},
                      {"filters",
                       {{{"fieldFilter", {{"field", {{"fieldPath", "email"}}}, {"op", "EQUAL"}, {"value", email}}}},
                        {{"fieldFilter", {{"field", {{"fieldPath", "verified"}}}, {"op", "EQUAL"}, {"value", verified}}}}}}}}};
    };
    const Json from = {{{"collectionId", "emailVerifications"}}};

    // Both b and c match, so the limit of 1 keeps only the first of them, which the test expects
    // to be b.
    const Answer one = query({{"from", from}, {"where", where(str("x@example.test"), boolean(true))}, {"limit", 1}});
    ASSERT_EQ(one.status, 200) << one.body;
    ASSERT_EQ(one.json().size(), 1u);
    EXPECT_EQ(one.json()[0]["document"]["name"], kNames + "/emailVerifications/b");
    EXPECT_EQ(one.json()[0]["document"]["fields"], fieldsOf("emailVerifications", "b"));
    EXPECT_TRUE(one.json()[0].contains("readTime"));

    const Answer all = query({{"from", from}, {"where", where(str("x@example.test"), boolean(true))}});
    ASSERT_EQ(all.json().size(), 2u);
    // Without a limit both matches come back, with c second.
    EXPECT_EQ(all.json()[1]["document"]["name"], kNames + "/emailVerifications/c");

    // No match: one entry without a document.
    const Answer none = query({{"from", from}, {"where", where(str("z@example.test"), boolean(true))}, {"limit", 1}});
    ASSERT_EQ(none.status, 200);
    ASSERT_EQ(none.json().size(), 1u);
    EXPECT_FALSE(none.json()[0].contains("document"));
    EXPECT_TRUE(none.json()[0].contains("readTime"));

    // A single field filter; a string "true" is not the boolean true.
    const Json byEmail = {
        {"fieldFilter", {{"field", {{"fieldPath", "email"}}}, {"op", "EQUAL"}, {"value", str("y@example.test")}}}};
    const Answer single = query({{"from", from}, {"where", byEmail}});
    ASSERT_EQ(single.json().size(), 1u);
    EXPECT_EQ(single.json()[0]["document"]["name"], kNames + "/emailVerifications/d");
    // A string "true" does not equal the boolean true, so d is not matched here.
    EXPECT_FALSE(query({{"from", from}, {"where", where(str("y@example.test"), str("true"))}}).json()[0].contains("document"));
}

TEST_F(FirestoreTest, NumbersCompareAcrossIntegerAndDouble) {
    m_server->store().putDocument("c", "one", {{"n", {{"integerValue", "1"}}}});
    // The stored integerValue "1" and the queried doubleValue 1.0 compare as equal numbers.
    const Json filter = {{"fieldFilter", {{"field", {{"fieldPath", "n"}}}, {"op", "EQUAL"}, {"value", {{"doubleValue", 1.0}}}}}};
    const Answer answer = query({{"from", {{{"collectionId", "c"}}}}, {"where", filter}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json()[0]["document"]["name"], kNames + "/c/one");
}

TEST_F(FirestoreTest, TypedValuesComeBackAsWritten) {
    const Json fields = {
        {"bool", boolean(true)},
        {"text", str("héllo ✓")},
        {"none", {{"nullValue", nullptr}}},
        {"int", {{"integerValue", "-9007199254740993"}}},
        {"double", {{"doubleValue", 1.5}}},
        {"whole", {{"doubleValue", 12.0}}},
        {"time", {{"timestampValue", "2026-12-16T05:40:00.123456Z"}}},
        {"map", {{"mapValue", {{"fields", {{"inner", {{"arrayValue", {{"values", {str("a"), {{"integerValue", "2"}}}}}}}}}}}}}},
        {"emptyArray", {{"arrayValue", {{"values", Json::array()}}}}},
    };
    ASSERT_EQ(commit({{{"update", {{"name", kNames + "/c/values"}, {"fields", fields}}}}}).status, 200);
    const Answer read = m_http->get(kRoot + "/c/values", m_auth);
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.json()["fields"], fields);
    // A whole-valued double is written back as 12.0, not 12, so its type is preserved in the
    // output.
    EXPECT_EQ(read.json()["fields"]["whole"]["doubleValue"].dump(), "12.0");

    // An integer sent as a JSON number is kept in the wire form, a string.
    ASSERT_EQ(commit({{{"update", {{"name", kNames + "/c/number"}, {"fields", {{"n", {{"integerValue", 7}}}}}}}}}).status, 200);
    EXPECT_EQ(fieldsOf("c", "number"), Json({{"n", {{"integerValue", "7"}}}}));
}

TEST_F(FirestoreTest, PathSegmentsAreDecodedOnceAndOnlyNameADocument) {
    // A name inside a commit body is taken literally, so this document's id is the text a%20b with
    // the percent sign kept.
    ASSERT_EQ(commit({{{"update", {{"name", kNames + "/c/a%20b"}, {"fields", {{"x", boolean(true)}}}}}}}).status, 200);
    ASSERT_EQ(commit({{{"update", {{"name", kNames + "/c/a b"}, {"fields", {{"y", boolean(true)}}}}}}}).status, 200);
    // URL path segments are decoded once: %2520 becomes %20, which names the first document, while
    // %20 becomes a space and names the second.
    EXPECT_EQ(m_http->get(kRoot + "/c/a%2520b", m_auth).json()["fields"], Json({{"x", boolean(true)}}));
    EXPECT_EQ(m_http->get(kRoot + "/c/a%20b", m_auth).json()["fields"], Json({{"y", boolean(true)}}));
    // The database segment is decoded as well, so %28default%29 reaches (default).
    EXPECT_EQ(m_http->get("/v1/projects/demo-tremolark/databases/%28default%29/documents/c/a%20b", m_auth).status, 200);

    struct Case {
        std::string path;
        int status;
    };
    // Ids that are empty, dot-only, reserved, badly escaped, contain a NUL byte or a slash, or are
    // overlong get 400, as do paths that do not name a single document; a foreign project gets 403
    // and an unknown database 404.
    const std::vector<Case> refused = {
        {kRoot + "/c/a%2Fb", 400},         // a slash inside an id
        {kRoot + "/c/..", 400},
        {kRoot + "/c/%2E%2E", 400},
        {kRoot + "/c/__reserved__", 400},
        {kRoot + "/c/bad%zzescape", 400},
        {kRoot + "/c/nul%00byte", 400},
        {kRoot + "/c", 400},
        {kRoot + "/c/id/sub/deeper", 400},
        {kRoot + "/c/" + std::string(7000, 'a'), 400},  // longer than an id may be
        {"/v1/projects/other-project/databases/(default)/documents/c/a", 403},
        {"/v1/projects/demo-tremolark/databases/elsewhere/documents/c/a", 404},
    };
    for (const Case &c : refused) {
        const Answer answer = m_http->get(c.path, m_auth);
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_TRUE(answer.json()["error"].contains("status")) << c.path;
    }
    // The same id rules apply to names in a commit body, so ".." is refused there too.
    const Answer badName = commit({{{"update", {{"name", kNames + "/c/../x"}, {"fields", Json::object()}}}}});
    EXPECT_EQ(badName.status, 400);
}

TEST_F(FirestoreTest, MalformedRequestsGetAClearInvalidArgument) {
    // The 2 MiB body is larger than the 1048576-byte limit, so it is refused before its content is
    // parsed.
    const std::string huge = R"({"writes": [], "pad": ")" + std::string(2 * 1024 * 1024, 'x') + R"("})";
    struct Case {
        const char *name;
        std::string path;
        std::string body;
        std::string messagePart;
    };
    const std::vector<Case> cases = {
        {"not JSON", ":commit", "{writes: nope", "Invalid JSON payload received"},
        {"not an object", ":commit", "[]", "must be an object"},
        {"writes not a list", ":commit", R"({"writes": {}})", "writes must be an array"},
        {"unknown field", ":commit", R"({"writez": []})", "Unknown name \"writez\""},
        {"update without name", ":commit", R"({"writes": [{"update": {"fields": {}}}]})", "name is required"},
        {"value of two kinds", ":commit",
         R"({"writes": [{"update": {"name": ")" + kNames + R"(/c/x", "fields": {"f": {"stringValue": "a", "booleanValue": true}}}}]})",
         "exactly one"},
        {"integer that is not one", ":commit",
         R"({"writes": [{"update": {"name": ")" + kNames + R"(/c/x", "fields": {"f": {"integerValue": "12abc"}}}}]})",
         "integerValue"},
        {"bad timestamp", ":commit",
         R"({"writes": [{"update": {"name": ")" + kNames + R"(/c/x", "fields": {"f": {"timestampValue": "yesterday"}}}}]})",
         "timestampValue"},
        {"other transform", ":commit",
         R"({"writes": [{"update": {"name": ")" + kNames + R"(/c/x"}, "updateTransforms": [{"fieldPath": "n", "increment": {"integerValue": "1"}}]}]})",
         "not supported"},
        {"deep nesting", ":commit", std::string(200, '[') + std::string(200, ']'), "Invalid JSON payload received"},
        {"huge body", ":commit", huge, "Request payload size exceeds the limit"},
        {"query without from", ":runQuery", R"({"structuredQuery": {}})", "from is required"},
        {"query with other operator", ":runQuery",
         R"({"structuredQuery": {"from": [{"collectionId": "c"}], "where": {"fieldFilter": {"field": {"fieldPath": "n"}, "op": "LESS_THAN", "value": {"integerValue": "1"}}}}})",
         "LESS_THAN is not supported"},
        {"negative limit", ":runQuery", R"({"structuredQuery": {"from": [{"collectionId": "c"}], "limit": -1}})",
         "limit must be"},
    };
    for (const Case &c : cases) {
        // postRaw sends each body as typed, so text that is not valid JSON reaches the server
        // unchanged.
        const Answer answer = m_http->postRaw(kRoot + c.path, c.body, "application/json", m_auth);
        EXPECT_EQ(answer.status, 400) << c.name;
        const Json error = answer.json()["error"];
        EXPECT_EQ(error["status"], "INVALID_ARGUMENT") << c.name;
        EXPECT_NE(error.value("message", "").find(c.messagePart), std::string::npos) << c.name << ": " << error;
    }
    // Every case was refused, so nothing was written to collection c.
    EXPECT_TRUE(m_server->store().collection("c").empty());

    // A chunked body has no length to refuse it by; past the limit it is drained, not kept.
    Http chunked("127.0.0.1", m_server->port());
    std::size_t sent = 0;
    // Streams 64 KiB pieces with no Content-Length; after 64 pieces, 4 MiB in all, it ends the
    // body, well past the limit.
    const auto result = chunked.client().Post(
        kRoot + ":commit", m_auth,
        [&](std::size_t, httplib::DataSink &sink) {
            const std::string piece(64 * 1024, ' ');
            sink.write(piece.data(), piece.size());
            if ((sent += piece.size()) >= 4 * 1024 * 1024)
                sink.done();
            return true;
        },
        "application/json");
    // A result here means the client read a whole answer, not a reset connection, even though the
    // server drained the oversized body.
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(result->body, R"({"error":{"code":400,"message":"Request payload size exceeds the limit: 1048576 bytes.","status":"INVALID_ARGUMENT"}})");

    // The server still answers after all of that.
    EXPECT_EQ(m_http->get(kRoot + "/c/x", m_auth).status, 404);
}

}  // namespace
}  // namespace devserver::testing

/*
 * Serves the Firestore REST subset: reading and deleting one document, equality-only queries over
 * one top-level collection, and commits of batched writes, all over the shared Store.
 * registerRoutes() wraps each handler in guarded(), which checks the bearer ID token first and
 * turns every FirestoreError, invalid value or JSON exception into a Google-style error answer.
 * Handlers validate the request fully and throw on the first problem, so a rejected request never
 * touches the store. Commits plan and check every write before taking the store lock, then apply
 * them against a private overlay and write the overlay back only once all of them succeed.
 */
#include "devserver/firestore_service.h"

#include "devserver/firestore_values.h"
#include "devserver/http_util.h"
#include "devserver/time_format.h"

#include <httplib.h>

#include <map>
#include <set>

namespace devserver {
namespace {

using firestore::Json;

// A Firestore error, thrown by a handler and answered by guarded().
struct FirestoreError {
    // HTTP status of the answer; message and status become the Google error body.
    int code;
    std::string message;
    std::string status;
};

FirestoreError invalidArgument(const std::string &message) { return {400, message, "INVALID_ARGUMENT"}; }

FirestoreError unsupported(const std::string &what) {
    return invalidArgument(what + " is not supported by the stand-in services.");
}

// Message of the 401 answer to a bearer token that is present but does not verify.
constexpr const char *kUnauthenticated =
    "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid "
    "authentication credential. See https://developers.google.com/identity/sign-in/web/devconsole-project.";

// A request without any bearer token gets 403 PERMISSION_DENIED, while one whose token fails
// verifyIdToken (bad or expired) gets 401 UNAUTHENTICATED.
void authenticate(const Context &context, const httplib::Request &request) {
    const auto token = http::bearerToken(request);
    if (!token)
        throw FirestoreError{403, "Missing or insufficient permissions.", "PERMISSION_DENIED"};
    if (!context.verifyIdToken(*token))
        throw FirestoreError{401, kUnauthenticated, "UNAUTHENTICATED"};
}

// The lambda keeps the raw service pointer and a reference to the context, so both must outlive
// the registered handler. Exceptions of any other type than the three caught here leave the
// handler uncaught.
Context::Handler guarded(void (FirestoreService::*method)(const httplib::Request &, httplib::Response &),
                         FirestoreService *service, const Context &context) {
    return [service, method, &context](const httplib::Request &request, httplib::Response &response) {
        try {
            // Authentication runs before the method, so no handler ever parses a request from an
            // unauthenticated caller.
            authenticate(context, request);
            (service->*method)(request, response);
        } catch (const FirestoreError &error) {
            http::sendGoogleError(response, error.code, error.message, error.status);
        } catch (const firestore::InvalidValue &error) {
            http::sendGoogleError(response, 400, error.what(), "INVALID_ARGUMENT");
        } catch (const nlohmann::json::exception &) {
            http::sendGoogleError(response, 400, "Invalid JSON payload received.", "INVALID_ARGUMENT");
        }
    };
}

// A Firestore id: what the map lookup takes and nothing else.
void checkId(const std::string &id, const std::string &what) {
    // Reserved means at least four characters that both start and end with "__", e.g. "__x__";
    // "__" alone is two characters and passes this test.
    const bool reserved = id.size() >= 4 && id.compare(0, 2, "__") == 0 && id.compare(id.size() - 2, 2, "__") == 0;
    // Also refused: empty, "." and "..", anything with a slash, and ids longer than 1500 bytes.
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos || id.size() > 1500 || reserved)
        throw invalidArgument("Invalid " + what + " \"" + id + "\".");
}

// A document address within the one "(default)" database: a top-level collection id and a document
// id.
struct DocumentPath {
    std::string collection;
    std::string id;
};

// Checks "projects/P/databases/D" in already decoded segments starting at `first`.
void checkDatabase(const Context &context, const std::vector<std::string> &segments, std::size_t first) {
    // The route patterns accept any project and database text; the real check is here. A wrong
    // project answers 403, a database other than "(default)" answers 404.
    if (segments.size() < first + 4 || segments[first] != "projects" || segments[first + 2] != "databases")
        throw invalidArgument("Invalid resource name.");
    const std::string &project = segments[first + 1];
    const std::string &database = segments[first + 3];
    if (project != context.options().projectId)
        throw FirestoreError{403, "Permission denied on resource project " + project + ".", "PERMISSION_DENIED"};
    if (database != "(default)")
        throw FirestoreError{404, "The database " + database + " does not exist for project " + project + ".",
                             "NOT_FOUND"};
}

// The collection and id of a document below "documents", top-level collections only.
DocumentPath documentPath(const Context &context, const std::vector<std::string> &segments, std::size_t first) {
    checkDatabase(context, segments, first);
    // Exactly seven segments from `first`, so a document in a subcollection is refused. For
    // "/v1/projects/p/databases/(default)/documents/songs/a1" the decoded segments are "", "v1",
    // ..., "songs", "a1": nine in all, and 2 + 7 = 9.
    if (segments.size() != first + 7 || segments[first + 4] != "documents")
        throw invalidArgument("A document name here is projects/P/databases/(default)/documents/COLLECTION/ID.");
    checkId(segments[first + 5], "collection id");
    checkId(segments[first + 6], "document id");
    return {segments[first + 5], segments[first + 6]};
}

DocumentPath requestDocumentPath(const Context &context, const httplib::Request &request) {
    // Segments are percent-decoded here, unlike names taken from a body; an undecodable path
    // yields none.
    const auto segments = http::pathSegments(request);
    if (!segments)
        throw invalidArgument("The request path does not decode.");
    // "", "v1", "projects", ...
    return documentPath(context, *segments, 2);
}

// Rebuilt from the configured project id, which checkDatabase has already required the request to
// match.
std::string documentName(const Context &context, const DocumentPath &path) {
    return "projects/" + context.options().projectId + "/databases/(default)/documents/" + path.collection + "/" +
           path.id;
}

// A document name from a body: plain text, split at '/', never decoded.
DocumentPath namedDocumentPath(const Context &context, const Json &name) {
    // A non-string name is rejected here, before any splitting.
    if (!name.is_string())
        throw invalidArgument("A document name must be a string.");
    std::vector<std::string> segments;
    const std::string text = name.get<std::string>();
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        // With no slash left, the length npos takes the rest of the text. Adjacent or trailing
        // slashes yield empty segments, e.g. "a//b" gives "a", "", "b", which the segment count or
        // checkId then refuses.
        segments.push_back(text.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return documentPath(context, segments, 0);
}

// An empty field map leaves "fields" out of the answer entirely; the two times are stored as
// microseconds and formatted as timestamps.
Json documentJson(const std::string &name, const StoredDocument &stored) {
    Json document = {{"name", name}};
    if (!stored.fields.empty())
        document["fields"] = stored.fields;
    document["createTime"] = formatTimestamp(stored.createTimeMicros);
    document["updateTime"] = formatTimestamp(stored.updateTimeMicros);
    return document;
}

// parseJson yields none on a parse failure, which answers 400 instead of throwing a JSON
// exception.
Json bodyObject(const httplib::Request &request) {
    auto body = http::parseJson(request.body);
    if (!body)
        throw invalidArgument("Invalid JSON payload received. The body is not valid JSON.");
    if (!body->is_object())
        throw invalidArgument("Invalid JSON payload received. The body must be an object.");
    return std::move(*body);
}

// `where` is the path of the object in the request, placed in the error so the caller sees which
// nested object held the unknown key.
void onlyKnownNames(const Json &object, const std::set<std::string> &known, const std::string &where) {
    for (const auto &[name, value] : object.items()) {
        if (!known.count(name))
            throw invalidArgument("Invalid JSON payload received. Unknown name \"" + name + "\" at '" + where +
                                  "': Cannot find field.");
    }
}

// Missing members are reported as where.name, e.g. "structuredQuery.from[0].collectionId is
// required.".
const Json &member(const Json &object, const char *name, const std::string &where) {
    const auto it = object.find(name);
    if (it == object.end())
        throw invalidArgument(where + "." + name + " is required.");
    return *it;
}

std::string textMember(const Json &object, const char *name, const std::string &where) {
    const Json &value = member(object, name, where);
    if (!value.is_string())
        throw invalidArgument(where + "." + name + " must be a string.");
    return value.get<std::string>();
}

// Equality conditions of a where clause, flattened through nested ANDs.
void collectEqualities(const Json &filter, const std::string &where,
                       std::vector<std::pair<std::vector<std::string>, Json>> &out) {
    // Exactly one key is required; a key other than the three filter kinds reaches the final
    // throw.
    if (!filter.is_object() || filter.size() != 1)
        throw invalidArgument(where + " must hold exactly one of fieldFilter, compositeFilter.");
    if (filter.contains("fieldFilter")) {
        const Json &field = filter["fieldFilter"];
        const std::string at = where + ".fieldFilter";
        if (!field.is_object())
            throw invalidArgument(at + " must be an object.");
        onlyKnownNames(field, {"field", "op", "value"}, at);
        const Json &reference = member(field, "field", at);
        if (!reference.is_object())
            throw invalidArgument(at + ".field must be an object.");
        const std::string op = textMember(field, "op", at);
        // Only equality filters are evaluated; every other operator answers 400 as unsupported.
        if (op != "EQUAL")
            throw unsupported("The field filter operator " + op);
        // The field path is parsed and the value normalized here, so matching later compares
        // normalized values.
        out.emplace_back(firestore::parseFieldPath(textMember(reference, "fieldPath", at + ".field")),
                         firestore::normalizedValue(member(field, "value", at), at + ".value"));
        return;
    }
    if (filter.contains("compositeFilter")) {
        const Json &composite = filter["compositeFilter"];
        const std::string at = where + ".compositeFilter";
        if (!composite.is_object())
            throw invalidArgument(at + " must be an object.");
        onlyKnownNames(composite, {"op", "filters"}, at);
        const std::string op = textMember(composite, "op", at);
        // Only AND is flattened; since all conditions end in one list, OR cannot be expressed.
        if (op != "AND")
            throw unsupported("The composite filter operator " + op);
        const Json &filters = member(composite, "filters", at);
        if (!filters.is_array() || filters.empty())
            throw invalidArgument(at + ".filters must be a non-empty array.");
        // Each child's error path gets its index, e.g.
        // "structuredQuery.where.compositeFilter.filters[1].fieldFilter".
        for (std::size_t i = 0; i < filters.size(); ++i)
            collectEqualities(filters[i], at + ".filters[" + std::to_string(i) + "]", out);
        return;
    }
    if (filter.contains("unaryFilter"))
        throw unsupported("unaryFilter");
    throw invalidArgument(where + " must hold exactly one of fieldFilter, compositeFilter.");
}

// The limit may be a plain integer, an object wrapping it in "value", or a decimal string. Absent
// gives none.
std::optional<std::int64_t> limitOf(const Json &structuredQuery) {
    const auto it = structuredQuery.find("limit");
    if (it == structuredQuery.end())
        return std::nullopt;
    // The wrapped and unwrapped forms are both accepted by reading "value" when the limit is an
    // object holding it.
    const Json &limit = it->is_object() && it->contains("value") ? (*it)["value"] : *it;
    std::int64_t value = -1;
    if (limit.is_number_integer())
        value = limit.get<std::int64_t>();
    else if (limit.is_string()) {
        try {
            std::size_t used = 0;
            // The whole string must be consumed: "10" gives 10, while "10x" stops after two
            // characters, fails the length check and falls to -1. Floats, booleans and other types
            // also stay at -1.
            value = std::stoll(limit.get<std::string>(), &used);
            if (used != limit.get<std::string>().size())
                value = -1;
        } catch (const std::exception &) {
            value = -1;
        }
    }
    // -1 stands for "not usable", so every rejected form ends here; zero is allowed and means no
    // documents.
    if (value < 0 || value > 2147483647)
        throw invalidArgument("structuredQuery.limit must be a non-negative 32-bit integer.");
    return value;
}

// One entry of a commit's writes, checked before anything is applied.
struct PlannedWrite {
    // Deletes carry only the path and name; the other members apply to updates.
    bool isDelete = false;
    DocumentPath path;
    std::string name;
    Json fields = Json::object();
    // Present only with an updateMask: then only these paths change and the rest of the stored
    // document stays. Absent means the fields replace the document whole.
    std::optional<std::vector<std::vector<std::string>>> mask;
    // Field paths set to the commit time, in request order, matching the order of
    // transformResults.
    std::vector<std::vector<std::string>> serverTimes;
    // From currentDocument.exists: true requires the document, false forbids it, none checks
    // nothing.
    std::optional<bool> mustExist;
};

PlannedWrite planWrite(const Context &context, const Json &write, const std::string &where) {
    if (!write.is_object())
        throw invalidArgument(where + " must be an object.");
    // Checked before onlyKnownNames so the legacy "transform" key gets the unsupported message
    // rather than an unknown-name one.
    if (write.contains("transform"))
        throw unsupported(where + ".transform");
    onlyKnownNames(write, {"update", "delete", "updateMask", "updateTransforms", "currentDocument"}, where);
    PlannedWrite planned;
    // Equal answers mean both or neither, either of which is refused.
    if (write.contains("update") == write.contains("delete"))
        throw invalidArgument(where + " must hold exactly one of update, delete.");
    planned.isDelete = write.contains("delete");
    if (planned.isDelete) {
        if (write.contains("updateMask") || write.contains("updateTransforms"))
            throw invalidArgument(where + ": a delete takes no updateMask or updateTransforms.");
        planned.path = namedDocumentPath(context, write["delete"]);
    } else {
        const Json &update = write["update"];
        if (!update.is_object())
            throw invalidArgument(where + ".update must be an object.");
        onlyKnownNames(update, {"name", "fields", "createTime", "updateTime"}, where + ".update");
        planned.path = namedDocumentPath(context, member(update, "name", where + ".update"));
        // Without "fields" an update writes an empty document, or with a mask removes the masked
        // paths.
        if (update.contains("fields"))
            planned.fields = firestore::normalizedFields(update["fields"], where + ".update.fields");
    }
    planned.name = documentName(context, planned.path);

    if (write.contains("updateMask")) {
        const Json &mask = write["updateMask"];
        if (!mask.is_object())
            throw invalidArgument(where + ".updateMask must be an object.");
        onlyKnownNames(mask, {"fieldPaths"}, where + ".updateMask");
        // An updateMask without fieldPaths yields an empty mask, which keeps the stored fields
        // unchanged.
        const Json paths = mask.value("fieldPaths", Json::array());
        if (!paths.is_array())
            throw invalidArgument(where + ".updateMask.fieldPaths must be an array.");
        planned.mask.emplace();
        for (const Json &path : paths) {
            if (!path.is_string())
                throw invalidArgument(where + ".updateMask.fieldPaths holds only strings.");
            planned.mask->push_back(firestore::parseFieldPath(path.get<std::string>()));
        }
    }
    if (write.contains("updateTransforms")) {
        const Json &transforms = write["updateTransforms"];
        if (!transforms.is_array())
            throw invalidArgument(where + ".updateTransforms must be an array.");
        std::set<std::vector<std::string>> seen;
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            const Json &transform = transforms[i];
            const std::string at = where + ".updateTransforms[" + std::to_string(i) + "]";
            if (!transform.is_object())
                throw invalidArgument(at + " must be an object.");
            // Any key besides fieldPath and setToServerValue (e.g. increment) is refused as
            // unsupported.
            for (const auto &[name, value] : transform.items()) {
                if (name != "fieldPath" && name != "setToServerValue")
                    throw unsupported("The field transform " + name);
            }
            if (textMember(transform, "setToServerValue", at) != "REQUEST_TIME")
                throw invalidArgument(at + ".setToServerValue must be REQUEST_TIME.");
            auto path = firestore::parseFieldPath(textMember(transform, "fieldPath", at));
            // Each path may appear only once, so one field never gets two server values in a
            // write.
            if (!seen.insert(path).second)
                throw invalidArgument(at + ": a field path may be transformed only once per write.");
            planned.serverTimes.push_back(std::move(path));
        }
    }
    if (write.contains("currentDocument")) {
        const Json &precondition = write["currentDocument"];
        if (!precondition.is_object())
            throw invalidArgument(where + ".currentDocument must be an object.");
        // Only the exists precondition is evaluated; an updateTime precondition is refused before
        // the unknown-name check.
        if (precondition.contains("updateTime"))
            throw unsupported(where + ".currentDocument.updateTime");
        onlyKnownNames(precondition, {"exists"}, where + ".currentDocument");
        if (precondition.contains("exists")) {
            if (!precondition["exists"].is_boolean())
                throw invalidArgument(where + ".currentDocument.exists must be true or false.");
            planned.mustExist = precondition["exists"].get<bool>();
        }
    }
    return planned;
}

}  // namespace

FirestoreService::FirestoreService(Context &context) : m_context(context) {}

// Route names are the fault targets from the Context. get and del take any path below documents
// via "/.+", and requestDocumentPath then enforces the shape; runQuery and commit match only at
// the documents root. Passing `this` ties the handlers to this service's lifetime.
void FirestoreService::registerRoutes() {
    const std::string root = R"(/v1/projects/[^/]+/databases/[^/]+/documents)";
    m_context.get(root + "/.+", "documents:get", guarded(&FirestoreService::getDocument, this, m_context));
    m_context.del(root + "/.+", "documents:delete", guarded(&FirestoreService::deleteDocument, this, m_context));
    m_context.post(root + ":runQuery", "documents:runQuery", guarded(&FirestoreService::runQuery, this, m_context));
    m_context.post(root + ":commit", "documents:commit", guarded(&FirestoreService::commit, this, m_context));
}

void FirestoreService::getDocument(const httplib::Request &request, httplib::Response &response) {
    const DocumentPath path = requestDocumentPath(m_context, request);
    const std::string name = documentName(m_context, path);
    const auto stored = m_context.store().storedDocument(path.collection, path.id);
    // A missing document answers 404 NOT_FOUND with its full name.
    if (!stored)
        throw FirestoreError{404, "Document \"" + name + "\" not found.", "NOT_FOUND"};
    http::sendJson(response, 200, documentJson(name, *stored));
}

void FirestoreService::deleteDocument(const httplib::Request &request, httplib::Response &response) {
    const DocumentPath path = requestDocumentPath(m_context, request);
    // The answer is an empty object whether or not the document existed; the handler does not look
    // first.
    m_context.store().removeDocument(path.collection, path.id);
    http::sendJson(response, 200, Json::object());
}

void FirestoreService::runQuery(const httplib::Request &request, httplib::Response &response) {
    const auto segments = http::pathSegments(request);
    if (!segments)
        throw invalidArgument("The request path does not decode.");
    // Queries run only at the documents root, so six segments suffice here, unlike document paths.
    checkDatabase(m_context, *segments, 2);

    const Json body = bodyObject(request);
    // Transaction and read-time options get an unsupported message instead of an unknown-name one.
    if (body.contains("transaction") || body.contains("newTransaction") || body.contains("readTime"))
        throw unsupported("A query in a transaction or at a read time");
    onlyKnownNames(body, {"structuredQuery"}, "");
    const Json &query = member(body, "structuredQuery", "");
    if (!query.is_object())
        throw invalidArgument("structuredQuery must be an object.");
    for (const auto &[name, value] : query.items()) {
        // Recognised but unsupported query parts get a clear message; any other name makes
        // onlyKnownNames throw on the first unknown key of the query.
        if (name != "from" && name != "where" && name != "limit") {
            if (name == "select" || name == "orderBy" || name == "offset" || name == "startAt" ||
                name == "endAt" || name == "findNearest")
                throw unsupported("structuredQuery." + name);
            onlyKnownNames(query, {"from", "where", "limit"}, "structured_query");
        }
    }
    const Json &from = member(query, "from", "structuredQuery");
    if (!from.is_array() || from.size() != 1 || !from[0].is_object())
        throw invalidArgument("structuredQuery.from must name exactly one collection.");
    onlyKnownNames(from[0], {"collectionId", "allDescendants"}, "structured_query.from[0]");
    // Only a query over the one named top-level collection is run; collection-group queries are
    // refused.
    if (from[0].value("allDescendants", false) != false)
        throw unsupported("structuredQuery.from[0].allDescendants");
    const std::string collection = textMember(from[0], "collectionId", "structuredQuery.from[0]");
    checkId(collection, "collection id");

    std::vector<std::pair<std::vector<std::string>, Json>> equalities;
    if (query.contains("where"))
        collectEqualities(query["where"], "structuredQuery.where", equalities);
    const auto limit = limitOf(query);

    const std::string readTime = formatTimestamp(Store::nowMicros());
    Json answer = Json::array();
    // A limit of 0 skips the scan and falls through to the readTime-only answer.
    if (!limit || *limit > 0) {
        for (const auto &[id, stored] : m_context.store().storedCollection(collection)) {
            bool matches = true;
            for (const auto &[fieldPath, value] : equalities) {
                const Json *field = firestore::findField(stored.fields, fieldPath);
                // A document matches only if every equality holds; a missing field fails the match
                // rather than comparing as null.
                if (!field || !firestore::valuesEqual(*field, value)) {
                    matches = false;
                    break;
                }
            }
            if (!matches)
                continue;
            answer.push_back({{"document", documentJson(documentName(m_context, {collection, id}), stored)},
                              {"readTime", readTime}});
            // Stops as soon as the answer holds limit documents, so results follow the store's
            // iteration order.
            if (limit && static_cast<std::int64_t>(answer.size()) >= *limit)
                break;
        }
    }
    // An empty result still answers one element carrying only the readTime.
    if (answer.empty())
        answer.push_back({{"readTime", readTime}});
    http::sendJson(response, 200, answer);
}

void FirestoreService::commit(const httplib::Request &request, httplib::Response &response) {
    const auto segments = http::pathSegments(request);
    if (!segments)
        throw invalidArgument("The request path does not decode.");
    checkDatabase(m_context, *segments, 2);

    const Json body = bodyObject(request);
    if (body.contains("transaction"))
        throw unsupported("A commit in a transaction");
    onlyKnownNames(body, {"writes"}, "");
    // An absent writes array is an empty commit, which still answers a commitTime.
    const Json writes = body.value("writes", Json::array());
    if (!writes.is_array())
        throw invalidArgument("writes must be an array.");
    std::vector<PlannedWrite> planned;
    // Every write is validated before the lock, so one bad write rejects the whole commit with
    // nothing applied.
    for (std::size_t i = 0; i < writes.size(); ++i)
        planned.push_back(planWrite(m_context, writes[i], "writes[" + std::to_string(i) + "]"));

    Store &store = m_context.store();
    const Json answer = store.locked([&] {
        // One commit time for all writes: each updateTime, server value and the answer's
        // commitTime share it.
        const std::int64_t commitMicros = Store::nowMicros();
        const std::string commitTime = formatTimestamp(commitMicros);
        // Every write sees the ones before it; nothing reaches the store unless all succeed.
        std::map<std::pair<std::string, std::string>, std::optional<StoredDocument>> pending;
        Json results = Json::array();
        for (const PlannedWrite &write : planned) {
            const auto key = std::make_pair(write.path.collection, write.path.id);
            auto it = pending.find(key);
            if (it == pending.end())
                it = pending.emplace(key, store.storedDocument(key.first, key.second)).first;
            std::optional<StoredDocument> &document = it->second;

            // Preconditions check the overlay, so a write can depend on an earlier write in the
            // same commit, e.g. a create after a delete.
            if (write.mustExist == true && !document)
                throw FirestoreError{404, "No document to update: " + write.name, "NOT_FOUND"};
            if (write.mustExist == false && document)
                throw FirestoreError{409, "Document already exists: " + write.name, "ALREADY_EXISTS"};

            // A delete leaves none in the overlay; the write-back below then removes the document
            // from the store.
            if (write.isDelete) {
                document.reset();
                results.push_back(Json::object());
                continue;
            }
            Json fields = write.fields;
            // With a mask, start from the current fields and copy each masked path from the
            // request, removing it when the request lacks it. E.g. stored {a:1, b:2}, fields
            // {a:5}, mask [a, b] give {a:5}.
            if (write.mask) {
                fields = document ? document->fields : Json::object();
                for (const auto &path : *write.mask) {
                    if (const Json *value = firestore::findField(write.fields, path))
                        firestore::setField(fields, path, *value);
                    else
                        firestore::removeField(fields, path);
                }
            }
            Json result = {{"updateTime", commitTime}};
            for (const auto &path : write.serverTimes) {
                // Server values are applied after the mask, so they win over request fields at the
                // same path.
                firestore::setField(fields, path, {{"timestampValue", commitTime}});
                result["transformResults"].push_back({{"timestampValue", commitTime}});
            }
            StoredDocument next;
            next.fields = std::move(fields);
            // An existing document keeps its create time; a new one, or one deleted earlier in
            // this commit, gets the commit time.
            next.createTimeMicros = document ? document->createTimeMicros : commitMicros;
            next.updateTimeMicros = commitMicros;
            document = std::move(next);
            results.push_back(std::move(result));
        }
        // Reached only when no write threw, so the store sees either all writes or none; each
        // document is written once, with its final state.
        for (auto &[key, document] : pending) {
            if (document)
                store.putDocument(key.first, key.second, std::move(document->fields), document->updateTimeMicros);
            else
                store.removeDocument(key.first, key.second);
        }
        Json out = Json::object();
        // An empty commit answers without writeResults, only commitTime.
        if (!results.empty())
            out["writeResults"] = std::move(results);
        out["commitTime"] = commitTime;
        return out;
    });
    http::sendJson(response, 200, answer);
}

}  // namespace devserver

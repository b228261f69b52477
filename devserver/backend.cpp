/*
 * Serves the backend's HTTP functions against the shared Context: verification mails and their
 * links, music generation jobs, job status polls and file downloads. Backend registers each route
 * as a call into its Private, whose single mutex guards the jobs, the recorded request bodies, the
 * final-answer override, the per-address account sets and the last links. Verification records
 * live in the Context's store under the store's own lock instead. generateMusic creates each job
 * whole, checkJobStatus moves it forward only by counting polls, and downloadFile serves the files
 * at the paths the status listed. registerRoutes must run before any request, because it sets the
 * Context that every handler uses.
 */
#include "devserver/backend.h"

#include "devserver/backend_catalogue.h"
#include "devserver/backend_files.h"
#include "devserver/crypto.h"
#include "devserver/dev_server.h"
#include "devserver/http_util.h"
#include "devserver/time_format.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <set>

namespace devserver {
namespace {

using Json = nlohmann::json;
using http::OrderedJson;

// One generation job, kept until the server stops; it is created complete by generateMusic, and
// after that only answers changes.
struct Job {
    std::string id;
    std::string uid;
    // The files are made when the job is queued, so the status listing and downloads always see
    // the same bytes.
    std::vector<backend_files::File> files;
    std::optional<backend_files::Recording> recording;
    std::string recordingName;
    // Each checkJobStatus call reads this and then increments it, so the phase depends only on how
    // many polls came before.
    int answers = 0;  // status answers given so far
};

// For example, job "job_x" and "a.mid" give "jobs/job_x/output/a.mid"; both the status listing and
// the download matching build paths here, so they stay in step.
std::string outputPath(const std::string &jobId, const std::string &filename) {
    return "jobs/" + jobId + "/output/" + filename;
}

void sendError(httplib::Response &response, int status, const std::string &message) {
    http::sendJson(response, status, {{"error", message}});
}

void sendPage(httplib::Response &response, int status, const std::string &title, const std::string &text) {
    http::sendHtmlPage(response, status, title, "<p>" + http::escapeHtml(text) + "</p>");
}

// Returns a pointer into object, valid only while object lives; returns null when the key is
// missing or its value is not a JSON string.
const std::string *textMember(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
}

// The number under key when it lies within [low, high] (and is an integer, when asked).
std::optional<double> numberMember(const Json &object, const char *key, double low, double high, bool integer) {
    const auto it = object.find(key);
    // is_number_integer holds only for JSON integers, so a top_k of 5.0 is rejected while 5
    // passes.
    if (it == object.end() || !it->is_number() || (integer && !it->is_number_integer()))
        return std::nullopt;
    const double value = it->get<double>();
    constexpr double slack = 1e-9;  // sliders land a hair beside their ends
    // With bounds 0.1 to 2.0, a value of 2.0000000005 still passes, but 2.01 does not.
    if (value < low - slack || value > high + slack)
        return std::nullopt;
    return value;
}

// Reads a store field in its typed-value form, such as {"token":{"stringValue":"..."}}; returns an
// empty string when the field or the kind is missing.
std::string fieldText(const Json &fields, const char *name, const char *kind) {
    const auto field = fields.find(name);
    if (field == fields.end() || !field->is_object())
        return {};
    const auto value = field->find(kind);
    return value != field->end() && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

struct Backend::Private {
    // Catalogue::load throws when the file cannot be read, so a bad catalogue path makes the
    // Backend constructor fail.
    explicit Private(const BackendOptions &options) : options(options), catalogue(Catalogue::load(options.cataloguePath)) {}

    void sendVerificationEmail(const httplib::Request &request, httplib::Response &response);
    void verifyEmail(const httplib::Request &request, httplib::Response &response);
    void generateMusic(const httplib::Request &request, httplib::Response &response);
    void checkJobStatus(const httplib::Request &request, httplib::Response &response);
    void downloadFile(const httplib::Request &request, httplib::Response &response);

    // Null until registerRoutes sets it; every handler dereferences it.
    Context *context = nullptr;
    BackendOptions options;
    const Catalogue catalogue;

    // Guards every member below and also the phase counts in options, which setPhases rewrites
    // while polls read them.
    mutable std::mutex mutex;
    std::map<std::string, Job> jobs;
    std::vector<std::string> jobRequestBodies;
    std::optional<Json> finalAnswer;
    // Client address to the set of uids that have asked for a verification mail from it; used for
    // the accountsPerAddress limit.
    std::map<std::string, std::set<std::string>> accountsByAddress;
    std::map<std::string, std::string> verificationLinks;  // by uid
};

void Backend::Private::sendVerificationEmail(const httplib::Request &request, httplib::Response &response) {
    const std::optional<Json> body = http::parseJson(request.body);
    const std::string *userId = body && body->is_object() ? textMember(*body, "userId") : nullptr;
    const std::string *email = body && body->is_object() ? textMember(*body, "email") : nullptr;
    // Both members must be non-empty strings; a body that is not an object counts as missing both.
    if (!userId || userId->empty() || !email || email->empty())
        return sendError(response, 400, "userId and email are required");
    if (!context->store().accountByUid(*userId))
        return sendError(response, 404, "User not found");

    {
        std::lock_guard lock(mutex);
        std::set<std::string> &accounts = accountsByAddress[request.remote_addr];
        // A uid already in the address's set passes again, so only new accounts count. For
        // example, with a limit of 2, uids A and B pass, C gets 429, and A passes again. A limit
        // of 0 skips the check.
        if (options.accountsPerAddress > 0 && !accounts.count(*userId) &&
            static_cast<int>(accounts.size()) >= options.accountsPerAddress)
            return sendError(response, 429,
                             "Too many accounts from IP address " + request.remote_addr + ": at most " +
                                 std::to_string(options.accountsPerAddress) + " accounts per IP address");
        // The uid is counted before the mail goes out, so it keeps its place even if a later step
        // fails.
        accounts.insert(*userId);
    }

    const std::string token = crypto::randomAlphanumeric(40);
    context->noteSecret(token);
    const std::int64_t now = Store::nowMicros();
    // The lifetime is in seconds and is converted to microseconds to match Store::nowMicros.
    const std::int64_t expires = now + std::chrono::duration_cast<std::chrono::microseconds>(options.verificationLifetime).count();
    // The document is keyed by uid, so a new mail overwrites the earlier token; the older link
    // then finds no match and gets the "not valid" page.
    context->store().putDocument("emailVerifications", *userId,
                                 Json{{"email", {{"stringValue", *email}}},
                                      {"token", {{"stringValue", token}}},
                                      {"createdAt", {{"timestampValue", formatTimestamp(now)}}},
                                      {"expiresAt", {{"timestampValue", formatTimestamp(expires)}}},
                                      {"verified", {{"booleanValue", false}}}});
    const std::string link = context->baseUrl() + "/verifyEmail?token=" + token;
    {
        std::lock_guard lock(mutex);
        verificationLinks[*userId] = link;
    }
    context->sendMail(*email, "Verify your e-mail address", link);
    http::sendJson(response, 200, {{"success", true}, {"message", "Verification email sent"}});
}

void Backend::Private::verifyEmail(const httplib::Request &request, httplib::Response &response) {
    const std::optional<std::string> token = http::queryValue(request, "token");
    enum class Outcome { Unknown, Expired, Verified };
    // The scan and the update run inside the store's lock, so no other request can change the
    // record between the match and the write.
    const Outcome outcome = context->store().locked([&] {
        // An absent or empty token is never matched; this matters because fieldText returns empty
        // for a record with no token.
        if (!token || token->empty())
            return Outcome::Unknown;
        for (auto &[uid, fields] : context->store().collection("emailVerifications")) {
            if (fieldText(fields, "token", "stringValue") != *token)
                continue;
            const auto expiresAt = parseTimestampNanos(fieldText(fields, "expiresAt", "timestampValue"));
            // The stored expiry is in nanoseconds and is divided by 1000 to compare with
            // microseconds. An expiry that cannot be parsed counts as expired.
            if (!expiresAt || *expiresAt / 1000 < Store::nowMicros())
                return Outcome::Expired;
            // The verified flag is not checked first, so an already verified link verifies again
            // and stamps a new verifiedAt.
            fields["verified"] = {{"booleanValue", true}};
            fields["verifiedAt"] = {{"timestampValue", formatTimestamp(Store::nowMicros())}};
            context->store().putDocument("emailVerifications", uid, fields);
            return Outcome::Verified;
        }
        return Outcome::Unknown;
    });
    switch (outcome) {
    case Outcome::Verified:
        return sendPage(response, 200, "E-mail address verified",
                        "Your e-mail address is verified. You can return to Tremolark and sign in.");
    case Outcome::Expired:
        return sendPage(response, 410, "Link expired",
                        "This verification link has expired. Ask Tremolark to send the verification mail again.");
    case Outcome::Unknown:
        return sendPage(response, 404, "Link not valid",
                        "This verification link is not valid, or a newer mail has replaced it.");
    }
}

void Backend::Private::generateMusic(const httplib::Request &request, httplib::Response &response) {
    {
        std::lock_guard lock(mutex);
        // Recorded before any check, so unauthenticated and invalid requests also appear in
        // jobRequestBodies.
        jobRequestBodies.push_back(request.body);
    }
    const std::optional<IdTokenClaims> claims = context->verifyBearer(request);
    if (!claims)
        return sendError(response, 401, "Unauthorized: a valid ID token is required");

    const std::optional<Json> body = http::parseJson(request.body);
    if (!body || !body->is_object())
        return sendError(response, 400, "Validation error: the body must be a JSON object");
    const std::string *period = textMember(*body, "period");
    const std::string *composer = textMember(*body, "composer");
    const std::string *instrumentation = textMember(*body, "instrumentation");
    // The checks run in this order: authorization, JSON object, the three texts, the three
    // numbers, custom_prompt, then the catalogue. The first failure decides the answer.
    if (!period || !composer || !instrumentation)
        return sendError(response, 400, "Validation error: period, composer and instrumentation must be texts");
    const auto temperature = numberMember(*body, "temperature", 0.1, 2.0, false);
    const auto topK = numberMember(*body, "top_k", 1, 100, true);
    const auto topP = numberMember(*body, "top_p", 0.1, 1.0, false);
    if (!temperature || !topK || !topP)
        return sendError(response, 400,
                         "Validation error: temperature must lie within 0.1 to 2.0, top_k be an integer within 1 "
                         "to 100 and top_p lie within 0.1 to 1.0");
    // custom_prompt may be absent, but when present it must be a string; a JSON null also fails.
    if (body->contains("custom_prompt") && !textMember(*body, "custom_prompt"))
        return sendError(response, 400, "Validation error: custom_prompt must be text");
    if (const auto problem = catalogue.problemWith(*period, *composer, *instrumentation))
        return sendError(response, 400, *problem);

    Job job;
    job.id = "job_" + crypto::randomAlphanumeric(20);
    job.uid = claims->uid;
    job.files = backend_files::makeJobFiles(
        {*period, *composer, *instrumentation, *temperature, static_cast<int>(*topK), *topP}, job.id);
    // makeJobFiles lists the .mid file first, so for example "x_y.mid" gives the recording the
    // name "x_y_recording.wav".
    if (options.recordingBytes > 0) {
        const std::string &first = job.files.front().filename;
        job.recordingName = first.substr(0, first.rfind('.')) + "_recording.wav";
        job.recording.emplace(options.recordingBytes);
    }
    // The id is copied here because job is moved into the map below.
    const std::string id = job.id;
    {
        std::lock_guard lock(mutex);
        jobs.emplace(id, std::move(job));
    }
    context->log("Generation job " + id + " queued: " + *composer + ", " + *instrumentation);
    http::sendJson(response, 200, {{"jobId", id}});
}

void Backend::Private::checkJobStatus(const httplib::Request &request, httplib::Response &response) {
    const std::optional<std::string> jobId = http::queryValue(request, "jobId");
    if (!jobId || jobId->empty())
        return sendError(response, 400, "jobId is required");

    // The lock is held for the rest of the handler, covering the answer count, the phase counts
    // and finalAnswer. No uid check is made, so any caller who knows the id can poll.
    std::lock_guard lock(mutex);
    const auto it = jobs.find(*jobId);
    if (it == jobs.end())
        return sendError(response, 404, "Job not found");
    Job &job = it->second;
    const int answer = job.answers++;
    // With the default counts of 2 and 4, polls 0 and 1 answer IN_QUEUE, polls 2 to 5 answer
    // IN_PROGRESS, and poll 6 and later give the final answer. A setPhases call takes effect at
    // the next poll, even for jobs already running.
    if (answer < options.queuedAnswers)
        return http::sendJson(response, 200, {{"jobId", job.id}, {"status", "IN_QUEUE"}});
    if (answer < options.queuedAnswers + options.runningAnswers)
        return http::sendJson(response, 200, {{"jobId", job.id}, {"status", "IN_PROGRESS"}});
    // The override applies to every job that reaches its end while it is set, and it is sent
    // exactly as stored.
    if (finalAnswer) {
        response.status = 200;
        response.set_content(finalAnswer->dump(), "application/json; charset=utf-8");
        return;
    }
    OrderedJson files = OrderedJson::array();
    for (const backend_files::File &file : job.files)
        files.push_back({{"filename", file.filename},
                         {"type", file.type},
                         {"category", file.category},
                         {"size", file.bytes.size()},
                         {"path", outputPath(job.id, file.filename)}});
    if (job.recording)
        files.push_back({{"filename", job.recordingName},
                         {"type", "WAV"},
                         {"category", "audio"},
                         {"size", job.recording->size()},
                         {"path", outputPath(job.id, job.recordingName)}});
    http::sendJson(response, 200,
                   {{"jobId", job.id}, {"status", "COMPLETED"}, {"data", {{"output", {{"files", files}}}}}});
}

void Backend::Private::downloadFile(const httplib::Request &request, httplib::Response &response) {
    const std::optional<IdTokenClaims> claims = context->verifyBearer(request);
    if (!claims)
        return sendError(response, 401, "Unauthorized: a valid ID token is required");
    // A missing parameter becomes an empty string, which matches no job or path and falls through
    // to 404.
    const std::string jobId = http::queryValue(request, "jobId").value_or("");
    const std::string filePath = http::queryValue(request, "filePath").value_or("");

    std::lock_guard lock(mutex);
    const auto job = jobs.find(jobId);
    // Another user's job is as unknown as a missing one.
    if (job == jobs.end() || job->second.uid != claims->uid)
        return sendError(response, 404, "File not found");
    for (const backend_files::File &file : job->second.files) {
        // A file is matched by its full output path, which must agree with the path checkJobStatus
        // listed.
        if (outputPath(jobId, file.filename) == filePath) {
            response.status = 200;
            response.set_content(file.bytes, file.contentType);
            return;
        }
    }
    if (job->second.recording && outputPath(jobId, job->second.recordingName) == filePath) {
        // The Recording is copied into the provider, so streaming continues after the lock is
        // released without touching jobs.
        const backend_files::Recording recording = *job->second.recording;
        response.status = 200;
        // httplib calls the provider at growing offsets until the declared size is sent. Each call
        // writes the slice that Recording::piece returns at that offset: the header's remainder
        // first, then tone data.
        response.set_content_provider(recording.size(), "audio/wav",
                                      [recording](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                          const std::string_view piece = recording.piece(offset);
                                          return sink.write(piece.data(), piece.size());
                                      });
        return;
    }
    sendError(response, 404, "File not found");
}

Backend::Backend(const BackendOptions &options) : d(std::make_unique<Private>(options)) {}

Backend::~Backend() = default;

void Backend::registerRoutes(Context &context) {
    d->context = &context;
    // Wraps a member-function pointer into a handler that calls into d, which captures this; the
    // Backend must outlive the server that holds these routes.
    const auto route = [this](void (Private::*handler)(const httplib::Request &, httplib::Response &)) {
        return [this, handler](const httplib::Request &request, httplib::Response &response) {
            (d.get()->*handler)(request, response);
        };
    };
    context.post("/sendCustomVerificationEmail", "sendCustomVerificationEmail", route(&Private::sendVerificationEmail));
    context.get("/verifyEmail", "verifyEmail", route(&Private::verifyEmail));
    context.post("/generateMusic", "generateMusic", route(&Private::generateMusic));
    context.get("/checkJobStatus", "checkJobStatus", route(&Private::checkJobStatus));
    context.get("/downloadFile", "downloadFile", route(&Private::downloadFile));
}

std::vector<std::string> Backend::jobRequestBodies() const {
    std::lock_guard lock(d->mutex);
    // Returns a copy taken under the lock, so callers can read it while requests keep arriving.
    return d->jobRequestBodies;
}

void Backend::setFinalAnswer(std::optional<nlohmann::json> answer) {
    std::lock_guard lock(d->mutex);
    d->finalAnswer = std::move(answer);
}

void Backend::setPhases(int queuedAnswers, int runningAnswers) {
    std::lock_guard lock(d->mutex);
    d->options.queuedAnswers = queuedAnswers;
    d->options.runningAnswers = runningAnswers;
}

std::optional<std::string> Backend::verificationLink(const std::string &uid) const {
    std::lock_guard lock(d->mutex);
    const auto it = d->verificationLinks.find(uid);
    if (it == d->verificationLinks.end())
        return std::nullopt;
    // Holds only the most recent link for the uid, because sendVerificationEmail overwrites the
    // entry on each mail.
    return it->second;
}

}  // namespace devserver

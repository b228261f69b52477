/*
 * Runs the local HTTP services on a loopback address only. DevServer owns a Private, which is the
 * Context that the auth, document and backend services register their routes through, and which
 * holds the shared store, the token issuer, the mailbox and a table of per-route faults. Every
 * route is wrapped by withFaults, which may take a fault to delay, hold, drop or replace an answer
 * before the real handler runs. start binds, reusing the earlier port on a restart, registers the
 * routes and runs the listener on its own thread; stop wakes waiting requests, stops the listener
 * and joins that thread.
 */
#include "devserver/dev_server.h"

#include "devserver/auth_service.h"
#include "devserver/firestore_service.h"
#include "devserver/http_util.h"
#include "devserver/tokens.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace devserver {
namespace {

bool isLoopbackHost(const std::string &host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Fills port in host byte order and returns the numeric address; any family but IPv4 and IPv6
// gives port -1 and an empty string.
std::string addressText(const sockaddr_storage &address, int &port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    } else {
        port = -1;
    }
    return text;
}

// Closes the connection a request came in on, so that its client sees the connection end
// without an answer. The HTTP library does not hand out its sockets, so the socket is found
// by its two ends among the process's open descriptors.
void dropConnection(const httplib::Request &request) {
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Entries are descriptor numbers; names such as "." and ".." and the directory's own
        // descriptor are skipped.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // Descriptors that are not connected sockets, such as files or the listening socket, fail
        // one of these calls and are passed over.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&local), &localSize) != 0 ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        int localPort = -1, peerPort = -1;
        addressText(local, localPort);
        const std::string peerAddress = addressText(peer, peerPort);
        // A socket matches only when local port, peer port and peer address all equal the
        // request's; shutdown ends the connection while the descriptor itself stays with the
        // library.
        if (localPort == request.local_port && peerPort == request.remote_port && peerAddress == request.remote_addr) {
            shutdown(static_cast<int>(fd), SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}

// The library listens with a backlog of 5; a client that opens a few connections at once
// (as HTTP stacks do) would see some of them wait out a SYN retry.
class Listener : public httplib::Server {
public:
    // Calling listen again on the bound socket raises its backlog; start does this after binding
    // and before the accept loop begins.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

}  // namespace

struct DevServer::Private final : Context {
    // Members are built in declaration order, so data exists before tokens takes it, and auth and
    // firestore receive this context with its store, tokens and backend already constructed.
    explicit Private(Options options)
        : opts(std::move(options)),
          tokens(opts.projectId, opts.idTokenLifetime, data),
          backend(opts.backend),
          auth(*this, tokens),
          firestore(*this) {
        // With no log sink given, lines go to standard output, serialised by one shared mutex so
        // lines from concurrent requests do not interleave.
        if (!opts.log) {
            opts.log = [](const std::string &line) {
                static std::mutex mutex;
                std::lock_guard lock(mutex);
                std::cout << line << std::endl;
            };
        }
        if (opts.seedDemoAccount) {
            auth.seedAccount(opts.demoEmail, opts.demoPassword, true);
            // Its verification is on record too, so that signing in passes every check at once.
            if (const auto demo = data.accountByEmail(opts.demoEmail))
                data.putDocument("users", demo->uid,
                                 {{"email", {{"stringValue", demo->email}}}, {"emailVerified", {{"booleanValue", true}}}});
        }
    }

    // Context
    void get(const std::string &pattern, const std::string &routeName, Handler handler) override {
        server->Get(pattern, withFaults(routeName, std::move(handler)));
    }
    void post(const std::string &pattern, const std::string &routeName, Handler handler) override {
        // The library enforces the body limit only for bodies with a Content-Length, so the
        // body is read here: a chunked one beyond the limit is drained, not kept, and the
        // client still gets its answer.
        server->Post(pattern, [this, handler = withFaults(routeName, std::move(handler))](
                                  const httplib::Request &request, httplib::Response &response,
                                  const httplib::ContentReader &reader) {
            std::string body;
            // A declared Content-Length over the limit marks the body too large before any read;
            // the reader still runs, so the body is drained.
            bool tooLarge = request.get_header_value<std::uint64_t>("Content-Length") > opts.maxBodyBytes;
            reader([&](const char *data, std::size_t size) {
                // With a 1000-byte limit and chunks of 600 and 500 bytes, the first is kept and
                // the second would make 1100, so the body is freed and later chunks are read and
                // ignored.
                if (!tooLarge && body.size() + size <= opts.maxBodyBytes) {
                    body.append(data, size);
                } else if (!tooLarge) {
                    tooLarge = true;
                    std::string().swap(body);
                }
                return true;
            });
            if (tooLarge) {
                sendPayloadTooLarge(response);
                return;
            }
            // The handler is given a copy of the request that carries the collected body.
            httplib::Request withBody = request;
            withBody.body = std::move(body);
            handler(withBody, response);
        });
    }
    void del(const std::string &pattern, const std::string &routeName, Handler handler) override {
        server->Delete(pattern, withFaults(routeName, std::move(handler)));
    }
    Store &store() override { return data; }
    const Options &options() const override { return opts; }
    std::string baseUrl() const override {
        const bool v6 = opts.host.find(':') != std::string::npos;
        return "http://" + (v6 ? "[" + opts.host + "]" : opts.host) + ":" + std::to_string(port);
    }
    std::optional<IdTokenClaims> verifyIdToken(const std::string &token) const override {
        const Tokens::Verified verified = tokens.verifyIdToken(token);
        // Any verdict other than Valid yields no claims, so callers see an expired token and a
        // malformed one alike.
        if (verified.verdict != Tokens::Verdict::Valid)
            return std::nullopt;
        return verified.claims;
    }
    std::optional<IdTokenClaims> verifyBearer(const httplib::Request &request) const override {
        const auto token = http::bearerToken(request);
        if (!token)
            return std::nullopt;
        return verifyIdToken(*token);
    }
    void log(const std::string &line) const override { opts.log(line); }
    void noteSecret(const std::string &secret) override { tokens.noteSecret(secret); }
    void sendMail(const std::string &to, const std::string &subject, const std::string &link) override {
        {
            // The lock covers only the push; logging happens after it is released.
            std::lock_guard lock(mailMutex);
            mailbox.push_back(Mail{to, subject, link});
        }
        log("📬 Mail for " + to + " (" + subject + "): read it at " + baseUrl() + "/mailbox");
    }

    // The mails, newest first, each with its link to follow.
    void serveMailbox(const httplib::Request &, httplib::Response &response) {
        std::string items;
        {
            std::lock_guard lock(mailMutex);
            // Walking the vector in reverse lists the newest mail first; every field is
            // HTML-escaped before it goes into the page.
            for (auto mail = mailbox.rbegin(); mail != mailbox.rend(); ++mail)
                items += "<li><p><strong>" + http::escapeHtml(mail->subject) + "</strong> for " +
                         http::escapeHtml(mail->to) + "</p><p><a href=\"" + http::escapeHtml(mail->link) + "\">" +
                         http::escapeHtml(mail->link) + "</a></p></li>\n";
        }
        http::sendHtmlPage(response, 200, "Mailbox of the stand-in services",
                           items.empty() ? "<p>No mail yet.</p>" : "<ol>\n" + items + "</ol>");
    }

    Handler withFaults(const std::string &routeName, Handler handler) {
        // Applies a taken fault in this order: wait (delay, then hold), drop, fixed status and
        // body, malformed JSON. A fault with none of these set falls through to the handler, whose
        // exceptions become a 500 INTERNAL error.
        return [this, routeName, handler = std::move(handler)](const httplib::Request &request,
                                                               httplib::Response &response) {
            if (const auto fault = takeFault(routeName)) {
                bool stopped = false;
                if (fault->delay.count() > 0 || fault->hold) {
                    std::unique_lock lock(stopMutex);
                    // The release count is read before waiting, so a hold ends only on a
                    // releaseHeld call made after this point, or on stop.
                    const std::uint64_t release = releases;
                    ++waiting;
                    if (fault->delay.count() > 0)
                        stopped = stopSignal.wait_for(lock, fault->delay, [this] { return stopping; });
                    if (fault->hold && !stopped) {
                        stopSignal.wait(lock, [&] { return stopping || releases != release; });
                        stopped = stopping;
                    }
                    --waiting;
                }
                // A server going down answers nothing more.
                if (fault->dropConnection || stopped) {
                    dropConnection(request);
                    return;
                }
                if (fault->status != 0) {
                    response.status = fault->status;
                    response.set_content(fault->body, fault->contentType);
                    return;
                }
                if (fault->malformedJson) {
                    response.status = 200;
                    // The body is a cut-off JSON object, so the client gets status 200 with a body
                    // it cannot parse.
                    response.set_content(R"({"error": {"code": 200, "message": )", "application/json; charset=utf-8");
                    return;
                }
            }
            try {
                handler(request, response);
            } catch (const std::exception &) {
                http::sendGoogleError(response, 500, "Internal error in the stand-in services.", "INTERNAL");
            }
        };
    }

    // The fault is copied under the lock before being counted down; with remaining 2, two requests
    // get it and the entry is then erased, while other values leave it in place.
    std::optional<Fault> takeFault(const std::string &routeName) {
        std::lock_guard lock(faultMutex);
        const auto it = faults.find(routeName);
        if (it == faults.end())
            return std::nullopt;
        Fault fault = it->second;
        if (it->second.remaining > 0 && --it->second.remaining == 0)
            faults.erase(it);
        return fault;
    }

    void sendPayloadTooLarge(httplib::Response &response) const {
        http::sendGoogleError(response, 400,
                              "Request payload size exceeds the limit: " + std::to_string(opts.maxBodyBytes) + " bytes.",
                              "INVALID_ARGUMENT");
    }

    // Answers for what no route handled: unknown paths, wrong methods, oversized bodies.
    httplib::Server::HandlerResponse onError(const httplib::Request &, httplib::Response &response) const {
        // A response that already has a Content-Type was written by a handler and is left as it
        // is; only bare library errors get a JSON body here.
        if (response.has_header("Content-Type"))
            return httplib::Server::HandlerResponse::Unhandled;
        switch (response.status) {
        case 404:
            // A 404 gets the fuller shape with an errors array and reason notFound; 405, 413 and
            // other codes use the shorter error form.
            http::sendJson(response, 404,
                           {{"error",
                             {{"code", 404},
                              {"message", "Not Found"},
                              {"errors", http::OrderedJson::array({{{"message", "Not Found"}, {"reason", "notFound"}}})},
                              {"status", "NOT_FOUND"}}}});
            break;
        case 405:
            http::sendGoogleError(response, 405, "Method not allowed.", "INVALID_ARGUMENT");
            break;
        case 413:
            sendPayloadTooLarge(response);
            break;
        default:
            http::sendGoogleError(response, response.status, "The request could not be handled.",
                                  response.status >= 500 ? "INTERNAL" : "INVALID_ARGUMENT");
            break;
        }
        return httplib::Server::HandlerResponse::Handled;
    }

    // The order of these members sets the order of construction that the constructor relies on.
    Options opts;
    Store data;
    Tokens tokens;
    Backend backend;
    AuthService auth;
    FirestoreService firestore;

    // Set by start and reset by stop, so a non-null server means running.
    std::unique_ptr<Listener> server;
    std::thread thread;
    int port = 0;

    std::mutex faultMutex;
    std::map<std::string, Fault> faults;

    mutable std::mutex mailMutex;
    std::vector<Mail> mailbox;

    mutable std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    int waiting = 0;              // requests in a delay or a hold
    // Compared against a value captured by each held request; counting instead of a flag lets a
    // release affect only requests already held.
    std::uint64_t releases = 0;   // how often releaseHeld() was called
};

DevServer::DevServer(Options options) : d(std::make_unique<Private>(std::move(options))) {}

// Stopping in the destructor joins the listener thread before Private and its members are
// destroyed.
DevServer::~DevServer() { stop(); }

void DevServer::start() {
    // A second start without stop is refused rather than binding again.
    if (d->server)
        throw std::runtime_error("the stand-in services are already running");
    // Everything here is unauthenticated test data with a known demo password: never
    // offer it beyond this machine.
    if (!isLoopbackHost(d->opts.host))
        throw std::runtime_error("the stand-in services listen on loopback addresses only, not " + d->opts.host);
    // A client that hangs up while we write must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto server = std::make_unique<Listener>();
    // Each request runs on one of 32 pool threads, and a delayed or held request keeps its thread
    // while it waits.
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server->set_payload_max_length(d->opts.maxBodyBytes);
    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request &request, httplib::Response &response) { return d->onError(request, response); }));
    d->server = std::move(server);
    {
        std::lock_guard lock(d->stopMutex);
        d->stopping = false;
    }
    // Routes are registered on the fresh server object, so each start adds them again after stop
    // discarded the previous one.
    d->auth.registerRoutes();
    d->firestore.registerRoutes();
    d->backend.registerRoutes(*d);
    d->get("/mailbox", "mailbox",
           [this](const httplib::Request &request, httplib::Response &response) { d->serveMailbox(request, response); });

    // A restarted server keeps the address it had, so that its clients find it again.
    int port = d->port != 0 ? d->port : d->opts.port;
    // On a restart d->port holds the earlier port. If binding a fixed port fails, start fails
    // (-1); if the earlier port was picked freely (opts.port 0), it falls back to any free port.
    if (port != 0 && !d->server->bind_to_port(d->opts.host, port))
        port = d->opts.port == 0 ? 0 : -1;
    if (port == 0)
        port = d->server->bind_to_any_port(d->opts.host);
    // On failure the server is reset, so start may be tried again.
    if (port <= 0) {
        d->server.reset();
        throw std::runtime_error("cannot listen on " + d->opts.host + ":" + std::to_string(d->opts.port));
    }
    d->server->widenBacklog();
    d->port = port;
    // The thread captures the raw server pointer; stop joins it before resetting server, so the
    // pointer stays valid for the thread's life.
    d->thread = std::thread([server = d->server.get()] { server->listen_after_bind(); });
    // The listener's stop() only works once its loop is running; a stop() that came
    // earlier would leave the thread listening forever.
    while (!d->server->is_running())
        std::this_thread::yield();
}

// Does nothing when not running, so repeated calls and the destructor after an explicit stop are
// harmless.
void DevServer::stop() {
    if (!d->server)
        return;
    {
        std::lock_guard lock(d->stopMutex);
        // Setting stopping and notifying before the listener stops wakes every delayed or held
        // request, which then drops its connection instead of answering.
        d->stopping = true;
    }
    d->stopSignal.notify_all();
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->server.reset();
}

int DevServer::port() const { return d->port; }

std::string DevServer::baseUrl() const { return d->baseUrl(); }

std::string DevServer::hostPort() const {
    const std::string url = d->baseUrl();
    return url.substr(std::string("http://").size());
}

Store &DevServer::store() { return d->data; }

Backend &DevServer::backend() { return d->backend; }

void DevServer::setFault(const std::string &routeName, Fault fault) {
    std::lock_guard lock(d->faultMutex);
    // A remaining count of 0 removes the route's fault instead of storing one that would never
    // apply.
    if (fault.remaining == 0)
        d->faults.erase(routeName);
    else
        d->faults[routeName] = std::move(fault);
}

void DevServer::clearFault(const std::string &routeName) {
    std::lock_guard lock(d->faultMutex);
    d->faults.erase(routeName);
}

void DevServer::clearFaults() {
    std::lock_guard lock(d->faultMutex);
    d->faults.clear();
}

// Counts requests currently in a delay or a hold, read under the same lock the waits use.
int DevServer::waitingRequests() const {
    std::lock_guard lock(d->stopMutex);
    return d->waiting;
}

// Requests that start holding after this call keep waiting for the next release.
void DevServer::releaseHeld() {
    {
        std::lock_guard lock(d->stopMutex);
        ++d->releases;
    }
    d->stopSignal.notify_all();
}

std::vector<std::string> DevServer::issuedSecrets() const { return d->tokens.secrets(); }

std::vector<OobCode> DevServer::oobCodes() const { return d->data.oobCodes(); }

// Returns a copy taken under the lock, so the caller can read it while requests keep adding mail.
std::vector<Mail> DevServer::mails() const {
    std::lock_guard lock(d->mailMutex);
    return d->mailbox;
}

}  // namespace devserver

#pragma once

#include "devserver/backend.h"
#include "devserver/store.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace devserver {

// A canned misbehaviour for one route, for tests.
struct Fault {
    int status = 0;                        // answer with this status and body instead (0: no)
    std::string body;
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};    // wait this long before handling or answering
    bool hold = false;                     // wait until releaseHeld() before handling or answering
    bool dropConnection = false;           // close the connection without an answer
    bool malformedJson = false;            // answer 200 with a body that is not JSON
    int remaining = -1;                    // how many requests it applies to (-1: until cleared)
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: an ephemeral port (see DevServer::port())
    std::string projectId = "demo-tremolark";
    bool seedDemoAccount = true;
    std::chrono::seconds idTokenLifetime{3600};
    BackendOptions backend;
    // Where the verification and password-reset links and other notes go (default: stdout).
    std::function<void(const std::string &)> log;
    // The seeded account (verified e-mail), for local use only.
    std::string demoEmail = "demo@tremolark.test";
    std::string demoPassword = "tremolark-demo";
    // Request bodies above this size are refused with a 400 answer.
    std::size_t maxBodyBytes = 1024 * 1024;
};

// Claims of an ID token the server issued.
struct IdTokenClaims {
    std::string uid;
    std::string email;
    std::int64_t expiresAt = 0;  // seconds since the epoch
};

// What the route modules get to register their handlers.
class Context {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    virtual ~Context() = default;
    // Registers a handler under a route name that faults can target. A route name is the
    // operation, e.g. "accounts:signInWithPassword", "token", "documents:get",
    // "documents:runQuery", "documents:commit", "documents:delete", "generateMusic".
    virtual void get(const std::string &pattern, const std::string &routeName, Handler handler) = 0;
    virtual void post(const std::string &pattern, const std::string &routeName, Handler handler) = 0;
    virtual void del(const std::string &pattern, const std::string &routeName, Handler handler) = 0;

    virtual Store &store() = 0;
    virtual const Options &options() const = 0;
    virtual std::string baseUrl() const = 0;
    // The claims of a valid, unexpired ID token issued by this server; none otherwise.
    virtual std::optional<IdTokenClaims> verifyIdToken(const std::string &token) const = 0;
    // The token after "Bearer " in the Authorization header, verified.
    virtual std::optional<IdTokenClaims> verifyBearer(const httplib::Request &request) const = 0;
    virtual void log(const std::string &line) const = 0;
    // Counts a secret the route made (e.g. a verification token) among issuedSecrets().
    virtual void noteSecret(const std::string &secret) = 0;
    // Delivers a mail to the stand-in's mailbox page (GET /mailbox). The log only says that
    // a mail arrived: its link carries a one-time code and stays out of every log line.
    virtual void sendMail(const std::string &to, const std::string &subject, const std::string &link) = 0;
};

// One mail the stand-in delivered instead of sending it.
struct Mail {
    std::string to;
    std::string subject;
    std::string link;
};

// The stand-in services on one loopback port: Identity Toolkit and Secure Token subset,
// Firestore subset, and the backend functions. In memory; thread-safe.
class DevServer {
public:
    explicit DevServer(Options options = {});
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // Binds and starts serving on a thread of its own; throws std::runtime_error on failure.
    // After stop() it may start again, with the same data and, if it is free, the same port.
    void start();
    void stop();

    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT"
    std::string hostPort() const; // "127.0.0.1:PORT", what emulator settings take

    Store &store();
    Backend &backend();

    void setFault(const std::string &routeName, Fault fault);
    void clearFault(const std::string &routeName);
    void clearFaults();

    // Requests waiting out a delay or a hold right now, so that a test can wait until its
    // request has reached the server.
    int waitingRequests() const;
    // Lets every request held so far go on. A server that stops lets them go too, without an
    // answer.
    void releaseHeld();

    // Every ID token, refresh token and out-of-band code issued so far, so that tests can
    // check that none of them was ever printed.
    std::vector<std::string> issuedSecrets() const;

    // The mails delivered so far, oldest first.
    std::vector<Mail> mails() const;

    // The out-of-band codes issued so far, as GET /emulator/v1/projects/{p}/oobCodes lists them.
    std::vector<OobCode> oobCodes() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace devserver

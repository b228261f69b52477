#pragma once

#include "devserver/dev_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver::testing {

using Json = nlohmann::json;

inline const std::string kAccounts = "/identitytoolkit.googleapis.com/v1/accounts:";
inline const std::string kToken = "/securetoken.googleapis.com/v1/token";
inline const std::string kKey = "?key=test-key";

// An answer over real loopback HTTP; status 0 when none came.
struct Answer {
    int status = 0;
    std::string body;
    std::string contentType;
    httplib::Error error = httplib::Error::Success;

    Json json() const;
    // The message of an error answer ("" when it has none).
    std::string message() const;
};

class Http {
public:
    Http(const std::string &host, int port);

    Answer post(const std::string &path, const Json &body, const httplib::Headers &headers = {});
    Answer postRaw(const std::string &path, const std::string &body, const std::string &contentType,
                   const httplib::Headers &headers = {});
    Answer get(const std::string &path, const httplib::Headers &headers = {});
    Answer del(const std::string &path, const httplib::Headers &headers = {});

    httplib::Client &client() { return m_client; }

private:
    httplib::Client m_client;
};

// The claims of an unsigned JWT, or none when it is not one.
std::optional<Json> jwtClaims(const std::string &token);
std::optional<Json> jwtHeader(const std::string &token);

httplib::Headers bearer(const std::string &idToken);

// A started in-process server whose log lines stay in memory.
class ServerTest : public ::testing::Test {
protected:
    explicit ServerTest(Options options = {});
    // Stops the stand-in and keeps its log as a file of the run.
    ~ServerTest() override;

    struct Session {
        std::string uid;
        std::string email;
        std::string idToken;
        std::string refreshToken;
    };
    Session signUp(const std::string &email, const std::string &password = "secret-1");
    Session signIn(const std::string &email, const std::string &password);
    // A session the stand-in issued; its tokens and the password become secrets of the run.
    static Session sessionOf(const Answer &answer, const std::string &password);

    std::vector<std::string> logLines() const;

    std::shared_ptr<std::mutex> m_logMutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> m_log = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<Http> m_http;
};

// tremolark-devserver run as a process on a free port, stopped with SIGTERM.
class Program {
public:
    explicit Program(std::vector<std::string> arguments);
    ~Program();

    // The address line it printed, e.g. "http://127.0.0.1:PORT"; empty when it did not start.
    const std::string &baseUrl() const { return m_baseUrl; }
    int port() const { return m_port; }
    // SIGTERM, then the exit code (-1 when it did not exit by itself); for a program that
    // already ended, the code it ended with.
    int stop();
    // Everything it printed to stdout and stderr so far.
    std::string output();

private:
    int m_pid = -1;
    int m_exitCode = -1;
    int m_outFd = -1;
    std::string m_output;
    std::string m_baseUrl;
    int m_port = 0;
    void readAvailable(int timeoutMs);
};

}  // namespace devserver::testing

/*
 * Test helpers for reaching the dev server over loopback HTTP and for running it, either inside
 * the test process or as a child program. Http wraps an httplib client and turns every reply, or
 * every transport failure, into an Answer. An Answer's body can be read as JSON, and its message
 * is taken from an error object. ServerTest builds a DevServer whose log callback appends to
 * shared memory, starts it, and then points an Http at its port. At teardown the log lines are
 * written to a temporary file. Program spawns the server binary with stdout and stderr on one pipe
 * and reads that pipe until an address line shows the port; on destruction it stops the program
 * and saves the collected output to a log file.
 */
#include "devserver_support.h"

#include "support/secret_scan.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

extern char **environ;

namespace devserver::testing {
namespace {

// A failed request leaves status 0, an empty body and an empty content type, and records only the
// httplib error, so callers can test status alone.
Answer toAnswer(const httplib::Result &result) {
    Answer answer;
    if (!result) {
        answer.error = result.error();
        return answer;
    }
    answer.status = result->status;
    answer.body = result->body;
    answer.contentType = result->get_header_value("Content-Type");
    return answer;
}

// Decodes the URL-safe base64 alphabet without padding: each character adds 6 bits, and a byte is
// emitted whenever 8 or more are buffered. For example, 4 characters give 24 bits, which is 3
// bytes. Leftover bits below 8 are dropped. Any other character, including '=', makes the whole
// decode fail.
bool base64UrlDecode(std::string text, std::string &out) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    out.clear();
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const auto pos = alphabet.find(c);
        if (pos == std::string::npos)
            return false;
        buffer = (buffer << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return true;
}

// Needs at least two dots. Index 0 takes the text before the first dot, and any other index takes
// the text between the first and second dots. For "a.b.c", first is 1 and second is 3, so the
// payload is substr(2, 1), which is "b". A part that does not decode, or whose bytes are not JSON,
// gives nullopt.
std::optional<Json> jwtPart(const std::string &token, int index) {
    const auto first = token.find('.');
    const auto second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    const std::string part = index == 0 ? token.substr(0, first) : token.substr(first + 1, second - first - 1);
    std::string decoded;
    if (!base64UrlDecode(part, decoded))
        return std::nullopt;
    Json json = Json::parse(decoded, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

}  // namespace

// Parsing without exceptions turns a body that is not JSON into a null Json rather than throwing.
Json Answer::json() const {
    Json parsed = Json::parse(body, nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
}

std::string Answer::message() const {
    const Json parsed = json();
    // A message is read only from an "error" object; a string-valued "error" or a missing
    // "message" both give "".
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object())
        return parsed["error"].value("message", "");
    return "";
}

Http::Http(const std::string &host, int port) : m_client(host, port) {
    // Bounds each request at 5 s to connect and 10 s to read, so a hung server fails the test
    // instead of stalling it.
    m_client.set_connection_timeout(std::chrono::seconds(5));
    m_client.set_read_timeout(std::chrono::seconds(10));
}

Answer Http::post(const std::string &path, const Json &body, const httplib::Headers &headers) {
    return postRaw(path, body.dump(), "application/json", headers);
}

Answer Http::postRaw(const std::string &path, const std::string &body, const std::string &contentType,
                     const httplib::Headers &headers) {
    return toAnswer(m_client.Post(path, headers, body, contentType));
}

Answer Http::get(const std::string &path, const httplib::Headers &headers) {
    return toAnswer(m_client.Get(path, headers));
}

Answer Http::del(const std::string &path, const httplib::Headers &headers) {
    return toAnswer(m_client.Delete(path, headers));
}

std::optional<Json> jwtClaims(const std::string &token) { return jwtPart(token, 1); }
std::optional<Json> jwtHeader(const std::string &token) { return jwtPart(token, 0); }

httplib::Headers bearer(const std::string &idToken) { return {{"Authorization", "Bearer " + idToken}}; }

// Fields missing from the body become empty strings. Every value, empty or not, is handed to
// SecretScan with a label.
ServerTest::Session ServerTest::sessionOf(const Answer &answer, const std::string &password) {
    const Json body = answer.json();
    Session session{body.value("localId", ""), body.value("email", ""), body.value("idToken", ""),
                                body.value("refreshToken", "")};
    tremolark::testing::SecretScan::addSecret(password, "password");
    tremolark::testing::SecretScan::addSecret(session.idToken, "ID token");
    tremolark::testing::SecretScan::addSecret(session.refreshToken, "refresh token");
    return session;
}

namespace {

// The stand-in's log, as a file of the run, where the secret scan reads it.
void keepLog(const std::string &name, const std::string &text) {
    // The per-process counter keeps file names distinct across calls. For example, the second call
    // in process 4242 with no TMPDIR writes "/tmp/NAME-4242-2.log".
    static std::atomic<int> kept{0};
    const char *folder = std::getenv("TMPDIR");
    std::ofstream file(std::string(folder && *folder ? folder : "/tmp") + "/" + name + "-" + std::to_string(getpid()) +
                           "-" + std::to_string(++kept) + ".log",
                       std::ios::binary);
    file << text;
}

}  // namespace

ServerTest::ServerTest(Options options) {
    // The lambda captures copies of the shared pointers, so the mutex and vector stay alive as
    // long as the server holds the callback. It replaces any log callback the caller put in
    // options.
    options.log = [mutex = m_logMutex, log = m_log](const std::string &line) {
        std::lock_guard lock(*mutex);
        log->push_back(line);
    };
    m_server = std::make_unique<DevServer>(std::move(options));
    // The server must be started before port() is read for the Http client.
    m_server->start();
    m_http = std::make_unique<Http>("127.0.0.1", m_server->port());
}

ServerTest::Session ServerTest::signUp(const std::string &email, const std::string &password) {
    const Answer answer =
        m_http->post(kAccounts + "signUp" + kKey, {{"email", email}, {"password", password}, {"returnSecureToken", true}});
    // EXPECT rather than ASSERT: on failure the test goes on with a session whose fields may be
    // empty.
    EXPECT_EQ(answer.status, 200) << answer.message();
    return sessionOf(answer, password);
}

ServerTest::Session ServerTest::signIn(const std::string &email, const std::string &password) {
    const Answer answer = m_http->post(kAccounts + "signInWithPassword" + kKey,
                                       {{"email", email}, {"password", password}, {"returnSecureToken", true}});
    EXPECT_EQ(answer.status, 200) << answer.message();
    return sessionOf(answer, password);
}

// Runs before m_http and m_server are destroyed, so the file holds the lines logged up to that
// point.
ServerTest::~ServerTest() {
    std::string text;
    for (const std::string &line : logLines())
        text += line + "\n";
    keepLog("tremolark-devserver-in-process", text);
}

std::vector<std::string> ServerTest::logLines() const {
    std::lock_guard lock(*m_logMutex);
    return *m_log;
}

Program::Program(std::vector<std::string> arguments) {
    int pipeFds[2];
    // If the pipe cannot be made, m_pid and m_outFd stay -1, so port() stays 0 and stop() returns
    // -1.
    if (pipe(pipeFds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both stdout and stderr of the child go to the one write end, so the output interleaves as it
    // was written.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> all = {TREMOLARK_DEVSERVER_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // When the spawn fails, m_pid stays -1 and the wait loop below is skipped.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets reads see end-of-file once the child exits.
    close(pipeFds[1]);
    m_outFd = pipeFds[0];

    // Wait for the address line (or for the program to end).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    static const std::regex address(R"(serving on (http://127\.0\.0\.1:(\d+)))");
    std::smatch match;
    // The whole accumulated output is searched each round, so a line split across reads still
    // matches. After 10 s without the line, the program is left running with port 0.
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        readAvailable(100);
        if (std::regex_search(m_output, match, address)) {
            m_baseUrl = match[1];
            // Group 2 is the port digits, and group 1 is the full URL.
            m_port = std::stoi(match[2]);
            break;
        }
        int status = 0;
        // A child that exits first is reaped here; its remaining output is drained, and a signal
        // death is recorded as -1.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            readAvailable(0);
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
        }
    }
}

Program::~Program() {
    stop();
    if (m_outFd >= 0)
        close(m_outFd);
    keepLog("tremolark-devserver", m_output);
}

void Program::readAvailable(int timeoutMs) {
    if (m_outFd < 0)
        return;
    pollfd fd{m_outFd, POLLIN, 0};
    // The first poll waits up to timeoutMs; later rounds use 0, so any data already in the pipe is
    // drained without further waiting. End-of-file makes read return 0 and ends the loop.
    while (poll(&fd, 1, timeoutMs) > 0) {
        char buffer[4096];
        const ssize_t got = read(m_outFd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        m_output.append(buffer, static_cast<std::size_t>(got));
        timeoutMs = 0;
    }
}

int Program::stop() {
    if (m_pid <= 0)
        return m_exitCode;
    kill(m_pid, SIGTERM);
    int status = 0;
    int code = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reading while waiting keeps the pipe from filling, which could otherwise block the child as
    // it writes on shutdown.
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        readAvailable(50);
    }
    // waitpid returning 0 means the child is still running after 10 s, so it is killed and reaped.
    // The code stays -1.
    if (code == -1 && waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    readAvailable(0);
    m_pid = -1;
    m_exitCode = code;
    return code;
}

std::string Program::output() {
    readAvailable(0);
    return m_output;
}

}  // namespace devserver::testing

/*
 * Starts a child program with posix_spawnp, its standard output on a pipe, then splits what it
 * writes into lines under a deadline and reaps it with wait4 so its resource usage is recorded.
 * The constructor owns the pipe's read end, and readLine keeps partial lines in m_buffer between
 * calls. wait fills m_usage, which cpuTime reads. A child still unreaped when the object is
 * destroyed gets SIGTERM and is then reaped.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char **environ;

namespace tremolark::bench {

Process::Process(std::vector<std::string> arguments, bool quietErrors) {
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of other spawned children; the dup2 copy on the child's stdout
    // does not carry the flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (quietErrors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    // The pointers point into the by-value copy of the arguments, which outlives the spawn.
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int error = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets read report end of file once the child's side is closed.
    close(pipeEnds[1]);
    m_output = pipeEnds[0];
    // A throwing constructor runs no destructor, so the read end is closed here.
    if (error != 0) {
        close(m_output);
        throw std::runtime_error("cannot start " + arguments.front());
    }
}

Process::~Process() {
    if (!m_ended) {
        terminate();
        wait(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    if (m_output >= 0)
        close(m_output);
}

std::optional<std::string> Process::readLine(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // A buffered line is returned before reading more, without its newline: "shown 1\nrss"
        // yields "shown 1" and keeps "rss".
        const std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        // Truncated to milliseconds, so less than 1 ms left counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd watch{m_output, POLLIN, 0};
        // A timeout or failed poll loops back, where the deadline check ends the call.
        if (poll(&watch, 1, int(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(m_output, chunk, sizeof chunk);
        // At end of file a final text without a newline is not returned.
        if (got <= 0)
            return std::nullopt;
        m_buffer.append(chunk, std::size_t(got));
    }
}

int Process::wait(std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    for (;;) {
        // Non-blocking check every 20 ms; wait4 stores the child's usage in m_usage.
        const pid_t done = wait4(m_pid, &status, WNOHANG, &m_usage);
        if (done == m_pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            // Past the deadline the child is killed and reaped with a blocking wait, so its usage
            // is still recorded.
            kill(m_pid, SIGKILL);
            wait4(m_pid, &status, 0, &m_usage);
            m_ended = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_ended = true;
    // A child ended by a signal, such as terminate's SIGTERM, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Process::terminate() {
    // Once reaped, the pid may belong to another process, so no signal is sent.
    if (!m_ended)
        kill(m_pid, SIGTERM);
}

std::chrono::microseconds Process::cpuTime() const {
    // User plus system time; both are zero until wait has filled m_usage.
    const auto micros = [](const timeval &t) { return std::chrono::microseconds(t.tv_sec * 1000000LL + t.tv_usec); };
    return micros(m_usage.ru_utime) + micros(m_usage.ru_stime);
}

}  // namespace tremolark::bench

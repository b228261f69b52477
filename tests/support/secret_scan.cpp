/*
 * Tees stdout and stderr through pipes so that what the process prints is both passed on and kept,
 * then looks for the registered secrets in that text and in the files under the WrittenFiles
 * folder. start() puts pipe write ends on descriptors 1 and 2 and starts one pump thread per pipe,
 * which copies each chunk it reads to a duplicate of the original descriptor and appends it to the
 * shared captured string under the state mutex. capturedOutput() flushes the streams and waits
 * until the pipes are empty before reading that string, so check() sees what was printed up to its
 * call. stop() restores the descriptors, sets stopping and joins the readers; a fatal signal or a
 * sanitizer death instead empties the pipes straight to the original descriptors.
 */
#include "support/secret_scan.h"

#include "support/written_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

// Present in sanitizer builds only.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace tremolark::testing {

namespace {

// One redirected descriptor: where its output originally went, the read end of the pipe that
// replaced it, and the thread that empties that pipe.
struct Tee {
    int target = -1;  // the descriptor being watched (1 or 2)
    int saved = -1;   // where its output really goes
    int pipeRead = -1;
    std::atomic<bool> busy{false};  // between taking bytes from the pipe and keeping them
    std::thread reader;
};

// Process-wide state shared by the reader threads and the test thread; captured and secrets are
// guarded by mutex, while started is written only by start() and stop().
struct State {
    std::mutex mutex;
    std::string captured;
    std::map<std::string, std::string> secrets;  // secret → kind
    Tee tees[2];
    std::atomic<bool> stopping{false};
    bool started = false;
};

// A function-local static, built on the first call from whichever caller comes first.
State &state() {
    static State instance;
    return instance;
}

// Loops because write() may take fewer bytes than asked, as on a pipe; an error or a zero-byte
// write ends it silently, so output that cannot be passed on is dropped, not retried.
void writeAll(int fd, const char *data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written <= 0)
            return;
        data += written;
        size -= written;
    }
}

// Polls with a 50 ms timeout instead of blocking in read(), so the thread can see stopping even
// when no end-of-file ever comes.
void pump(Tee &tee) {
    char buffer[8192];
    for (;;) {
        pollfd poller{tee.pipeRead, POLLIN, 0};
        const int ready = ::poll(&poller, 1, 50);
        if (ready <= 0) {
            // Nothing pending: leave once the run is over, even if a child process still
            // holds the pipe open.
            if (state().stopping)
                return;
            continue;
        }
        // Set before read() takes bytes out of the pipe and cleared only after they are in
        // captured, so drain() never sees an empty pipe while bytes are still on their way.
        tee.busy = true;
        const ssize_t size = ::read(tee.pipeRead, buffer, sizeof buffer);
        // End-of-file or an error ends the thread; end-of-file comes only once no write end of the
        // pipe is open anywhere.
        if (size <= 0) {
            tee.busy = false;
            return;
        }
        // Passed on first so the output appears live, then kept for the scan.
        writeAll(tee.saved, buffer, size);
        {
            std::lock_guard lock(state().mutex);
            state().captured.append(buffer, std::size_t(size));
        }
        tee.busy = false;
    }
}

// Pushes what the C++ and C streams still buffer into the descriptors, so it is in the pipes
// before a drain or a restore.
void flushAll() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

// On a crash, what is still in the pipes (an assertion message, a sanitizer report) must
// reach the real descriptors before the process goes. Only async-signal-safe calls here.
void rescueOutput() {
    State &s = state();
    for (Tee &tee : s.tees) {
        // A tee whose pipe was never made is skipped.
        if (tee.pipeRead < 0)
            continue;
        ::fcntl(tee.pipeRead, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        ssize_t size;
        // Reads without blocking until the pipe is empty, then puts the original descriptor back
        // so later output goes out directly.
        while ((size = ::read(tee.pipeRead, buffer, sizeof buffer)) > 0)
            writeAll(tee.saved, buffer, size);
        ::dup2(tee.saved, tee.target);
    }
}

// Restores the default action and raises the same signal again, so the process still ends by that
// signal once the pipes are emptied.
void onFatalSignal(int signal) {
    rescueOutput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Counts non-overlapping hits, since each search resumes after the previous match: "aaaa" holds
// "aa" twice, not three times.
std::size_t count(std::string_view text, std::string_view needle) {
    std::size_t hits = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++hits;
    return hits;
}

}  // namespace

// A second call does nothing; if a pipe cannot be made, it returns before started is set.
void SecretScan::start() {
    State &s = state();
    if (s.started)
        return;
    // Line-buffered even though stdout is now a pipe, so that output stays live.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int targets[2] = {STDOUT_FILENO, STDERR_FILENO};
    for (int i = 0; i < 2; ++i) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        Tee &tee = s.tees[i];
        tee.target = targets[i];
        // The duplicate gets a number of at least 3 and close-on-exec, so it never lands on 0, 1
        // or 2 and child processes do not inherit it.
        tee.saved = ::fcntl(targets[i], F_DUPFD_CLOEXEC, 3);
        tee.pipeRead = fds[0];
        ::dup2(fds[1], targets[i]);  // the watched descriptor itself stays inheritable
        ::close(fds[1]);
        // The thread holds a reference into the static state, which outlives it because stop()
        // joins it.
        tee.reader = std::thread(pump, std::ref(tee));
    }
    s.started = true;
    // Gives the run its folder, so leaksInFiles() has a root to scan.
    WrittenFiles::start();
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, onFatalSignal);
    // The weak declaration leaves this address null unless a sanitizer runtime defines the
    // function, so the callback is set only in such builds.
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(rescueOutput);
}

// Short secrets are dropped before locking; a secret registered twice keeps its first kind, since
// emplace does not replace an existing key.
void SecretScan::addSecret(std::string_view secret, std::string_view kind) {
    if (secret.size() < kMinLength)
        return;
    std::lock_guard lock(state().mutex);
    state().secrets.emplace(std::string(secret), std::string(kind));
}

// Tallies per kind, not per secret: two secrets of kind "ID token" printed once each give one Leak
// with 2 occurrences, and the map orders the result by kind.
std::vector<SecretScan::Leak> SecretScan::leaksIn(std::string_view text) {
    std::map<std::string, std::size_t> byKind;
    {
        std::lock_guard lock(state().mutex);
        for (const auto &[secret, kind] : state().secrets) {
            if (const std::size_t hits = count(text, secret))
                byKind[kind] += hits;
        }
    }
    std::vector<Leak> leaks;
    for (const auto &[kind, hits] : byKind)
        leaks.push_back({kind, hits});
    return leaks;
}

namespace {

// Waits until the readers have kept everything written so far.
void drain() {
    // Asks FIONREAD how many bytes each pipe still holds and yields until that is zero while the
    // reader is not busy with a chunk; a failing ioctl also ends the wait.
    State &s = state();
    for (Tee &tee : s.tees) {
        if (tee.pipeRead < 0)
            continue;
        for (;;) {
            int pending = 0;
            if (::ioctl(tee.pipeRead, FIONREAD, &pending) != 0 || (pending == 0 && !tee.busy))
                break;
            std::this_thread::yield();
        }
    }
}

}  // namespace

// Without a running tee nothing is drained and the string holds only what was captured before.
std::string SecretScan::capturedOutput() {
    flushAll();
    if (state().started)
        drain();
    std::lock_guard lock(state().mutex);
    return state().captured;
}

namespace {

// The files of the run's folder that hold any of the texts, with the kinds of those found.
std::vector<SecretScan::FileLeak> scanFiles(const std::map<std::string, std::string> &texts) {
    // Empty when there is no folder or nothing to look for; otherwise every regular file under the
    // root is read and matched against every text.
    const std::string &root = WrittenFiles::root();
    std::vector<SecretScan::FileLeak> found;
    if (root.empty() || texts.empty())
        return found;
    // The longest text sets how many bytes of each window carry over: with a 12-byte secret at
    // offsets 1048570 to 1048581, the first chunk's last 12 bytes stay, the second chunk is
    // appended, and the whole secret is found.
    std::size_t longest = 0;
    for (const auto &entry : texts)
        longest = std::max(longest, entry.first.size());
    namespace fs = std::filesystem;
    std::error_code error;
    // The first error ends the walk; skip_permission_denied keeps unreadable folders from causing
    // one.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        // A symlink is skipped even when it leads to a regular file, since is_regular_file follows
        // links.
        if (!it->is_regular_file(error) || it->is_symlink(error))
            continue;
        // In chunks, each searched together with the end of the one before, so that a text
        // across two chunks is found too and a large file is never held whole.
        std::ifstream file(it->path(), std::ios::binary);
        std::set<std::string> kinds;
        std::string window;
        std::vector<char> chunk(1 << 20);
        // Also true for the final short read, which sets failbit yet still delivers gcount()
        // bytes.
        while (file.read(chunk.data(), std::streamsize(chunk.size())) || file.gcount() > 0) {
            window.append(chunk.data(), std::size_t(file.gcount()));
            for (const auto &[text, kind] : texts)
                if (window.find(text) != std::string::npos)
                    kinds.insert(kind);
            if (window.size() > longest)
                window.erase(0, window.size() - longest);
        }
        // One FileLeak per distinct kind found in the file, however often it occurs, with its path
        // relative to the root.
        for (const std::string &kind : kinds)
            found.push_back({fs::relative(it->path(), root, error).string(), kind});
    }
    return found;
}

}  // namespace

// The secrets are copied under the lock, so the slow walk runs without holding it while the
// readers keep appending output.
std::vector<SecretScan::FileLeak> SecretScan::leaksInFiles() {
    std::map<std::string, std::string> secrets;
    {
        std::lock_guard lock(state().mutex);
        secrets = state().secrets;
    }
    return scanFiles(secrets);
}

// Empty texts are left out because an empty string is found in any window; all texts share the
// empty kind, so a file holding several is listed once.
std::vector<std::string> SecretScan::filesHolding(const std::vector<std::string> &texts) {
    std::map<std::string, std::string> wanted;
    for (const std::string &text : texts)
        if (!text.empty())
            wanted.emplace(text, std::string());
    std::vector<std::string> files;
    for (FileLeak &found : scanFiles(wanted))
        files.push_back(std::move(found.file));
    return files;
}

// ADD_FAILURE marks the run failed without aborting it; each report gives the kind and the count
// or file, never the secret.
void SecretScan::check() {
    for (const Leak &leak : leaksIn(capturedOutput())) {
        ADD_FAILURE() << "Secret scan: the output holds " << leak.occurrences << " occurrence(s) of a secret (" << leak.kind
                      << ") that this run issued or used";
    }
    for (const FileLeak &leak : leaksInFiles()) {
        ADD_FAILURE() << "Secret scan: the file " << leak.file << " that this run wrote holds a secret (" << leak.kind
                      << ") that this run issued or used";
    }
}

// Streams are flushed, then descriptors 1 and 2 are restored, which closes this process's write
// ends; stopping lets a reader whose pipe is still held open elsewhere leave, and the read ends
// and saved copies close only after the join.
void SecretScan::stop() {
    State &s = state();
    if (!s.started)
        return;
    flushAll();
    for (Tee &tee : s.tees)
        ::dup2(tee.saved, tee.target);
    s.stopping = true;
    for (Tee &tee : s.tees) {
        if (tee.reader.joinable())
            tee.reader.join();
        ::close(tee.pipeRead);
        ::close(tee.saved);
    }
    s.started = false;
    WrittenFiles::stop();
}

}  // namespace tremolark::testing

// Tremolark's benchmarks. Each figure is measured in rounds against a reference measured in
// the same run, and printed as the median with its target. Not a test: nothing here passes
// or fails; it prints.
//   tremolark-bench [--rounds N] [--job-rounds N] [--download-rounds N] [--only startup|job|download]
//                   [--session TEXT]
// The start-up figures need a display (scripts/bench runs this under xvfb-run); --session names
// the session they were taken in (scripts/bench: a desktop session, and one without a bus).
#include "process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tremolark::bench::Process;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<long long> figure(Process &process, const std::string &name, Clock::time_point deadline) {
    while (std::optional<std::string> line = process.readLine(deadline)) {
        if (line->rfind(name + " ", 0) == 0)
            return std::stoll(line->substr(name.size() + 1));
    }
    return std::nullopt;
}

struct StartUp {
    double shownMs = 0;
    double idleKiB = 0;
};

// Time from starting the program to its first painted screen, and its memory a few seconds later.
StartUp measureStartUp(const std::string &program) {
    const Clock::time_point start = Clock::now();
    Process process({program}, /*quietErrors=*/true);
    const Clock::time_point deadline = start + 60s;
    if (!figure(process, "shown", deadline))
        throw std::runtime_error(program + " showed nothing within 60 s");
    StartUp result;
    result.shownMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::optional<long long> rss = figure(process, "rss", deadline);
    if (!rss)
        throw std::runtime_error(program + " reported no memory figure");
    result.idleKiB = double(*rss);
    if (process.wait(deadline) != 0)
        throw std::runtime_error(program + " did not end cleanly");
    return result;
}

void printRatio(const char *what, double ours, double reference, const char *unit, double scale, double target,
                int rounds) {
    std::printf("%-38s ours %8.1f %-3s  reference %8.1f %-3s  ratio %.2f (target <= %.2f)  median of %d\n", what,
                ours / scale, unit, reference / scale, unit, ours / reference, target, rounds);
}

void startUpFigures(int rounds, const std::string &session) {
    std::vector<double> oursMs, bareMs, oursKiB, bareKiB;
    // Interleaved, so that a slow phase of the machine weighs on both alike.
    for (int i = 0; i < rounds; ++i) {
        const StartUp bare = measureStartUp(TREMOLARK_BENCH_BARE_WINDOW);
        const StartUp ours = measureStartUp(TREMOLARK_BENCH_STARTUP_PROBE);
        bareMs.push_back(bare.shownMs);
        oursMs.push_back(ours.shownMs);
        bareKiB.push_back(bare.idleKiB);
        oursKiB.push_back(ours.idleKiB);
    }
    if (!session.empty())
        std::printf("%s:\n", session.c_str());
    printRatio("start-up to a shown sign-in screen", median(oursMs), median(bareMs), "ms", 1, 1.3, rounds);
    printRatio("idle resident memory", median(oursKiB), median(bareKiB), "MiB", 1024, 1.3, rounds);
    std::printf("%-38s ours %.0f to %.0f ms, reference %.0f to %.0f ms\n", "start-up, fastest to slowest round",
                *std::min_element(oursMs.begin(), oursMs.end()), *std::max_element(oursMs.begin(), oursMs.end()),
                *std::min_element(bareMs.begin(), bareMs.end()), *std::max_element(bareMs.begin(), bareMs.end()));
}

int servingPort(Process &server) {
    const std::string marker = "serving on http://127.0.0.1:";
    while (std::optional<std::string> line = server.readLine(Clock::now() + 30s)) {
        const std::size_t at = line->find(marker);
        if (at != std::string::npos)
            return std::stoi(line->substr(at + marker.size()));
    }
    throw std::runtime_error("the stand-in did not start");
}

void jobFigure(int rounds) {
    std::vector<double> cpuSeconds, wallSeconds;
    for (int i = 0; i < rounds; ++i) {
        // One queued answer and eleven running ones: twelve polls, 5 s apart.
        Process server({TREMOLARK_BENCH_DEVSERVER, "--port", "0", "--queued-answers", "1", "--running-answers", "11"},
                       /*quietErrors=*/true);
        const int port = servingPort(server);
        const Clock::time_point start = Clock::now();
        Process job({TREMOLARK_BENCH_POLLED_JOB, std::to_string(port)}, /*quietErrors=*/true);
        if (!figure(job, "files", start + 300s) || job.wait(Clock::now() + 30s) != 0)
            throw std::runtime_error("the polled job did not complete");
        wallSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        cpuSeconds.push_back(std::chrono::duration<double>(job.cpuTime()).count());
        server.terminate();
        server.wait(Clock::now() + 10s);
    }
    std::printf("%-38s %.3f s CPU for a %.0f s job (target <= 0.500 s)  median of %d\n", "CPU time of a polled job",
                median(cpuSeconds), median(wallSeconds), rounds);
}

// A 256 MiB result file through downloadFile and through curl, alternating, in one process
// against one stand-in: throughput ratio and how far our resident memory rose meanwhile.
void downloadFigure(int rounds) {
    // In memory where the system has it: the figure is about the transfer, and another
    // program's disk writes would weigh on whichever client happens to write at the time.
    const std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string folder = base + "/tremolark-bench-download-" + std::to_string(::getpid());
    if (std::system(("mkdir -p '" + folder + "'").c_str()) != 0)
        throw std::runtime_error("cannot make " + folder);
    Process server({TREMOLARK_BENCH_DEVSERVER, "--port", "0", "--queued-answers", "0", "--running-answers", "0",
                    "--recording-mib", "256"},
                   /*quietErrors=*/true);
    const int port = servingPort(server);
    Process download({TREMOLARK_BENCH_DOWNLOAD, std::to_string(port), folder, std::to_string(rounds)},
                     /*quietErrors=*/true);
    const Clock::time_point deadline = Clock::now() + 120s + rounds * 120s;
    // Every "name value" line it reports, in order, until it ends.
    std::map<std::string, std::vector<long long>> reported;
    while (std::optional<std::string> line = download.readLine(deadline)) {
        for (const char *name : {"bytes", "curl_ms", "ours_ms", "growth_kib"})
            if (line->rfind(std::string(name) + " ", 0) == 0)
                reported[name].push_back(std::stoll(line->substr(std::strlen(name) + 1)));
    }
    if (reported["bytes"].size() != 1 || reported["ours_ms"].size() != std::size_t(rounds) ||
        reported["curl_ms"].size() != std::size_t(rounds) || reported["growth_kib"].size() != std::size_t(rounds))
        throw std::runtime_error("the download bench ended early");
    const double mib = double(reported["bytes"][0]) / (1 << 20);
    std::vector<double> ours, curl, growthKiB;
    for (int i = 0; i < rounds; ++i) {
        // Throughput in MiB/s; a round faster than a millisecond counts as one.
        curl.push_back(mib / (std::max(1LL, reported["curl_ms"][i]) / 1000.0));
        ours.push_back(mib / (std::max(1LL, reported["ours_ms"][i]) / 1000.0));
        growthKiB.push_back(double(reported["growth_kib"][i]));
    }
    const int status = download.wait(Clock::now() + 30s);
    server.terminate();
    server.wait(Clock::now() + 10s);
    std::system(("rm -rf '" + folder + "'").c_str());
    if (status != 0)
        throw std::runtime_error("the download bench did not end cleanly");
    std::printf("%-38s ours %8.1f MiB/s  curl %8.1f MiB/s  ratio %.2f (target >= 0.90)  median of %d\n",
                "download of a 256 MiB file", median(ours), median(curl), median(ours) / median(curl), rounds);
    std::printf("%-38s %.1f MiB, most %.1f MiB (target <= 16 MiB)  median of %d\n",
                "resident memory growth while downloading", median(growthKiB) / 1024,
                *std::max_element(growthKiB.begin(), growthKiB.end()) / 1024, rounds);
}

std::string machine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown CPU";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores";
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 7, jobRounds = 3, downloadRounds = 5;
    std::string only, session;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--job-rounds" && i + 1 < argc)
            jobRounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--download-rounds" && i + 1 < argc)
            downloadRounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--session" && i + 1 < argc)
            session = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--job-rounds N] [--download-rounds N] [--only startup|job|download] [--session TEXT]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("Tremolark benchmarks on %s\n", machine().c_str());
    try {
        if (only.empty() || only == "startup")
            startUpFigures(rounds, session);
        if (only.empty() || only == "job")
            jobFigure(jobRounds);
        if (only.empty() || only == "download")
            downloadFigure(downloadRounds);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tremolark-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}

#pragma once

// Child processes for the bench driver: started with their standard output on a pipe, read
// line by line with a deadline, and reaped with their resource usage.

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tremolark::bench {

class Process {
public:
    // Starts the program; throws std::runtime_error when it cannot.
    explicit Process(std::vector<std::string> arguments, bool quietErrors = false);
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // The next line of its output, or none at the end of it or once the deadline passed.
    std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline);
    // Waits for it to end (killing it after the deadline); its exit status, -1 when killed.
    int wait(std::chrono::steady_clock::time_point deadline);
    void terminate();

    // CPU time the process used, known once wait() returned.
    std::chrono::microseconds cpuTime() const;
    // Its peak resident set size in KiB, known once wait() returned.
    long peakResidentKiB() const { return m_usage.ru_maxrss; }

private:
    int m_pid = -1;
    int m_output = -1;
    std::string m_buffer;
    bool m_ended = false;
    rusage m_usage{};
};

}  // namespace tremolark::bench

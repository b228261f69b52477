/*
 * Recognises the backend's four command-line flags and stores their values in BackendOptions. The
 * three numeric flags go through count, which accepts only a whole decimal number from 0 to
 * 100000, and --recording-mib is scaled from MiB to bytes.
 */
#include "devserver/backend_flags.h"

#include <stdexcept>
#include <string_view>

namespace devserver {
namespace {

// A parse failure is turned into used = 0, so "", "abc" and "12x" all fail the length check and
// throw the same message naming the flag.
int count(std::string_view flag, const std::string &text) {
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used != text.size() || value < 0 || value > 100000)
        throw std::invalid_argument(std::string(flag) + " takes a count from 0 to 100000");
    return value;
}

}  // namespace

bool parseBackendFlag(int argc, char **argv, int &i, BackendOptions &options) {
    const std::string_view flag = argv[i];
    if (flag != "--queued-answers" && flag != "--running-answers" && flag != "--catalogue" && flag != "--recording-mib")
        return false;
    if (i + 1 >= argc)
        throw std::invalid_argument(std::string(flag) + " needs a value");
    // Moves i onto the value, so the caller's loop carries on after it; for example
    // --recording-mib 3 stores 3 * 1024 * 1024 = 3145728 bytes.
    const std::string value = argv[++i];
    if (flag == "--queued-answers")
        options.queuedAnswers = count(flag, value);
    else if (flag == "--running-answers")
        options.runningAnswers = count(flag, value);
    else if (flag == "--recording-mib")
        options.recordingBytes = std::uint64_t(count(flag, value)) * 1024 * 1024;
    else
        options.cataloguePath = value;
    return true;
}

std::string backendFlagsUsage() {
    return "  --queued-answers N         IN_QUEUE answers a job gives before it runs (default 2)\n"
           "  --running-answers N        IN_PROGRESS answers before it completes (default 4)\n"
           "  --catalogue PATH           catalogue that job requests are checked against\n"
           "  --recording-mib N          every job also offers a WAV recording of N MiB, made as sent\n";
}

}  // namespace devserver

#pragma once

// What the measured programs tell the bench driver: one "name value" line per figure on
// standard output, flushed at once so the driver can time its arrival.

#include <cstdio>
#include <fstream>
#include <string>

namespace tremolark::bench {

inline void report(const char *name, long long value) {
    std::printf("%s %lld\n", name, value);
    std::fflush(stdout);
}

// A memory figure of this process in KiB, from /proc ("VmRSS:", "VmHWM:", ...).
inline long long statusKiB(const char *name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == name) {
            long long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// The resident set size of this process in KiB.
inline long long residentKiB() { return statusKiB("VmRSS:"); }

}  // namespace tremolark::bench

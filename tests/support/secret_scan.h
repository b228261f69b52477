#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tremolark::testing {

// Watches everything a test executable prints and writes. start() tees stdout and stderr at
// the file descriptor level (output still appears live) and gives the run a folder of its own
// for its files (WrittenFiles: TMPDIR, HOME and the XDG folders point into it, and files
// deleted or replaced there are kept). At the end of the run every secret that was registered
// meanwhile is looked for in what was printed and in every file of that folder. A hit fails
// the run with a report that names the kind of secret and the file, never the secret itself.
class SecretScan {
public:
    static void start();
    // Registers a secret the run issued or used, e.g. kind "ID token". Secrets shorter
    // than kMinLength are ignored: they would match unrelated text.
    static void addSecret(std::string_view secret, std::string_view kind);
    // Fails the current test run (through gtest) when a secret was printed so far.
    static void check();
    // Restores the descriptors and stops teeing.
    static void stop();

    static constexpr std::size_t kMinLength = 8;

    struct Leak {
        std::string kind;
        std::size_t occurrences = 0;
    };
    // The registered secrets (by kind) that occur in the text.
    static std::vector<Leak> leaksIn(std::string_view text);

    // What the run printed so far.
    static std::string capturedOutput();

    struct FileLeak {
        std::string file;  // relative to the run's folder; deleted or replaced files under kept/
        std::string kind;
    };
    // The registered secrets found in the files of the run's folder, read now.
    static std::vector<FileLeak> leaksInFiles();
    // The files of the run's folder that hold any of these texts, read now.
    static std::vector<std::string> filesHolding(const std::vector<std::string> &texts);
};

}  // namespace tremolark::testing

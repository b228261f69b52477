#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

class Context;

struct BackendOptions {
    // Accounts for which a verification mail may be requested per client address; 0: no limit.
    int accountsPerAddress = 0;
    // Status answers a job gives in each phase before it ends: first IN_QUEUE, then IN_PROGRESS.
    int queuedAnswers = 2;
    int runningAnswers = 4;
    // When above 0, every job also offers a recording of this many bytes, made as it is sent
    // (for the download benchmark).
    std::uint64_t recordingBytes = 0;
    // How long a verification link stays valid.
    std::chrono::seconds verificationLifetime{std::chrono::hours(24)};
    // The period / composer / instrumentation catalogue that job requests are checked against.
    std::string cataloguePath = TREMOLARK_DEFAULT_CATALOGUE;
};

// The backend's functions: sendCustomVerificationEmail, generateMusic, checkJobStatus,
// downloadFile, and the verification link. Route names (for faults) are the function names
// and "verifyEmail". Thread-safe.
class Backend {
public:
    // Throws std::runtime_error when the catalogue cannot be read.
    explicit Backend(const BackendOptions &options);
    ~Backend();
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;

    void registerRoutes(Context &context);

    // For tests: every generateMusic request body as it arrived, oldest first.
    std::vector<std::string> jobRequestBodies() const;
    // For tests: the status answer with which jobs end from now on, in place of COMPLETED with
    // their files (e.g. {"status":"FAILED","data":{"error":"..."}}); none restores that.
    void setFinalAnswer(std::optional<nlohmann::json> answer);
    void setPhases(int queuedAnswers, int runningAnswers);
    // The link of the last verification mail for the user, if one was sent.
    std::optional<std::string> verificationLink(const std::string &uid) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace devserver

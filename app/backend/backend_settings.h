#pragma once

#include <QString>

#include <chrono>

namespace tremolark::backend {

// Where the backend functions live and how long their requests may take. Production code
// uses fromDeployment(); tests pass the stand-in's address and short limits.
struct BackendSettings {
    QString baseUrl;  // scheme and host, without a trailing "/"
    std::chrono::milliseconds verificationMailTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds downloadTimeout{std::chrono::seconds(300)};
    // The job request has no limit: cutting it off would orphan a job the backend may
    // already run, and "Cancel" ends the wait anyway. A status request that never answered
    // would stop the polling, and with it the wait's own limit, so it has one.
    std::chrono::milliseconds statusRequestTimeout{std::chrono::seconds(60)};

    static BackendSettings fromDeployment();
};

}  // namespace tremolark::backend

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
    // Not bounded by the backend's contract; we bound them so that a request that never
    // answers cannot hold a job forever.
    std::chrono::milliseconds jobRequestTimeout{std::chrono::seconds(120)};
    std::chrono::milliseconds statusRequestTimeout{std::chrono::seconds(60)};

    static BackendSettings fromDeployment();
};

}  // namespace tremolark::backend

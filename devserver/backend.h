#pragma once

#include <chrono>
#include <string>

namespace devserver {

class Context;

struct BackendOptions {
    // Accounts for which a verification mail may be requested per client address; 0: no limit.
    int accountsPerAddress = 0;
};

// The backend's functions: sendCustomVerificationEmail, generateMusic, checkJobStatus,
// downloadFile, and the verification link.
class Backend {
public:
    explicit Backend(const BackendOptions &options);
    ~Backend();
    void registerRoutes(Context &context);

private:
    struct Private;
    Private *d;
};

}  // namespace devserver

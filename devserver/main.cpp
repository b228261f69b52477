// tremolark-devserver: the stand-in services on one loopback port, until SIGINT or SIGTERM.
#include "devserver/backend_flags.h"
#include "devserver/dev_server.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// The port used when --port is absent; --port 0 asks for any free one.
constexpr int kDefaultPort = 9400;

void usage(std::ostream &out) {
    out << "usage: tremolark-devserver [options]\n"
           "  --host ADDRESS             loopback address to listen on (default 127.0.0.1)\n"
           "  --port N                   port, 0 for any free one (default "
        << kDefaultPort
        << ")\n"
           "  --project ID               Firebase project id (default demo-tremolark)\n"
           "  --no-demo                  do not seed the demo account\n"
           "  --demo-password TEXT       password of the demo account (local use only)\n"
           "  --id-token-lifetime SECS   lifetime of ID tokens (default 3600)\n"
           "  --accounts-per-address N   verification mails per client address, 0: no limit\n"
        << devserver::backendFlagsUsage();
}

// Parses the whole text as an integer within bounds. "80x" fails because used stops at 2, and an
// out_of_range or invalid_argument from stol lands in the catch.
bool parseInt(std::string_view text, long min, long max, long &value) {
    try {
        std::size_t used = 0;
        value = std::stol(std::string(text), &used);
        return used == text.size() && value >= min && value <= max;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace

int main(int argc, char **argv) {
    devserver::Options options;
    options.port = kDefaultPort;
    // Options are read left to right, and a repeated option overwrites the earlier value.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the option's value and advances i past it. A missing value ends the process
        // directly with status 2.
        const auto next = [&]() -> std::string_view {
            if (i + 1 >= argc) {
                std::cerr << "tremolark-devserver: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        long number = 0;
        try {
            // Backend flags are offered to parseBackendFlag before the options below. When it
            // reports true, the argument counts as handled; an invalid_argument from it ends with
            // status 2.
            if (devserver::parseBackendFlag(argc, argv, i, options.backend))
                continue;
        } catch (const std::invalid_argument &error) {
            std::cerr << "tremolark-devserver: " << error.what() << "\n";
            return 2;
        }
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else if (arg == "--host") {
            options.host = next();
        } else if (arg == "--port") {
            if (!parseInt(next(), 0, 65535, number)) {
                std::cerr << "tremolark-devserver: --port takes 0 to 65535\n";
                return 2;
            }
            options.port = static_cast<int>(number);
        } else if (arg == "--project") {
            options.projectId = next();
        } else if (arg == "--no-demo") {
            options.seedDemoAccount = false;
        } else if (arg == "--demo-password") {
            options.demoPassword = next();
        } else if (arg == "--id-token-lifetime") {
            // The lifetime runs from 1 second to 365 days, which is 31,536,000 seconds.
            if (!parseInt(next(), 1, 365L * 24 * 3600, number)) {
                std::cerr << "tremolark-devserver: --id-token-lifetime takes a number of seconds\n";
                return 2;
            }
            options.idTokenLifetime = std::chrono::seconds(number);
        } else if (arg == "--accounts-per-address") {
            // 0 means no limit, as the usage text says; the upper bound is one million.
            if (!parseInt(next(), 0, 1000000, number)) {
                std::cerr << "tremolark-devserver: --accounts-per-address takes a number\n";
                return 2;
            }
            options.backend.accountsPerAddress = static_cast<int>(number);
        } else {
            std::cerr << "tremolark-devserver: unknown option " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }
    // Checked after all arguments are read, so the order of --project and --demo-password does not
    // matter. A 5-character password fails here.
    if (options.projectId.empty() || options.demoPassword.size() < 6) {
        std::cerr << "tremolark-devserver: the project id must not be empty and the demo password needs "
                     "at least 6 characters\n";
        return 2;
    }

    // Blocked here, before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    devserver::DevServer server(options);
    try {
        // If the server fails to start, the reason is printed and the process exits with status 1.
        server.start();
    } catch (const std::exception &error) {
        std::cerr << "tremolark-devserver: " << error.what() << "\n";
        return 1;
    }
    std::cout << "tremolark-devserver: serving on " << server.baseUrl() << " (project " << options.projectId << ")"
              << std::endl;
    if (options.seedDemoAccount)
        std::cout << "tremolark-devserver: demo account " << options.demoEmail << " (local use only)" << std::endl;

    int received = 0;
    // Blocks until SIGINT or SIGTERM is pending, then stops the server before returning 0.
    sigwait(&stopSignals, &received);
    std::cout << "tremolark-devserver: stopping" << std::endl;
    server.stop();
    return 0;
}

// One generation job followed to its end with the real poll interval, against a stand-in
// whose port is given: signs in with the demo account, runs generateMusic, reports the number
// of result files. The bench driver measures the CPU time this process used.
//   tremolark-bench-polled-job PORT
#include "report.h"
#include "stand_in_session.h"
#include "providers/music_generation_provider.h"

#include <firebase/app.h>
#include <firebase/auth.h>
#include <firebase/credential_store.h>

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

QCoro::Task<int> job(int port) {
    const tremolark::backend::BackendSettings backend = co_await tremolark::bench::signInAtStandIn(port);
    tremolark::MusicGenerationProvider generation(backend);
    co_await generation.generateMusic(QStringLiteral("Classical"), QStringLiteral("Mozart, Wolfgang Amadeus"),
                                      QStringLiteral("Keyboard"), 1.0, 50, 0.95);
    if (generation.errorMessage()) {
        std::fprintf(stderr, "polled job: %s\n", qPrintable(*generation.errorMessage()));
        co_return 1;
    }
    tremolark::bench::report("files", generation.generatedFiles().size());
    co_return 0;
}

QCoro::Task<int> run(int port) {
    try {
        co_return co_await job(port);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "polled job: %s\n", error.what());
        co_return 1;
    }
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    return tremolark::bench::runToExit(application, [&] { return run(std::atoi(argv[1])); });
}

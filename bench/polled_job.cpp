// One generation job followed to its end with the real poll interval, against a stand-in
// whose port is given: signs in with the demo account, runs generateMusic, reports the number
// of result files. The bench driver measures the CPU time this process used.
//   tremolark-bench-polled-job PORT
#include "report.h"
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
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    firebase::ServiceSettings settings;
    settings.authEmulatorHost = host;
    settings.firestoreEmulatorHost = host;
    settings.credentialStore = std::make_shared<firebase::MemoryCredentialStore>();
    co_await firebase::App::initializeApp({QStringLiteral("bench-api-key"), QStringLiteral("1:0:web:bench"),
                                           QStringLiteral("0"), QStringLiteral("demo-tremolark"), QString()},
                                          settings);
    co_await firebase::App::instance().auth().signInWithEmailAndPassword(QStringLiteral("demo@tremolark.test"),
                                                                          QStringLiteral("tremolark-demo"));

    tremolark::backend::BackendSettings backend;
    backend.baseUrl = QStringLiteral("http://") + host;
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
    int status = 1;
    QTimer::singleShot(0, [&] {
        QCoro::connect(run(std::atoi(argv[1])), &application, [&](int result) {
            status = result;
            QCoreApplication::quit();
        });
    });
    QCoreApplication::exec();
    firebase::App::deleteDefault();
    return status;
}

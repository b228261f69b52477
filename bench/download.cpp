// One large result file downloaded through MusicGenerationProvider::downloadFile and, as the
// reference, the same URL with curl, in alternating rounds, against a stand-in whose port is
// given and whose jobs offer a large recording. Per round it reports our time and curl's, and
// how far our resident memory rose above where it stood before our download.
//   tremolark-bench-download PORT FOLDER ROUNDS
// The ID token goes to curl on its standard input only, never on a command line or a screen.
#include "report.h"
#include "stand_in_session.h"
#include "backend/wire.h"
#include "providers/music_generation_provider.h"

#include <firebase/app.h>
#include <firebase/auth.h>
#include <firebase/credential_store.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// The peak resident set size in KiB since the last resetPeak().
long long peakKiB() { return tremolark::bench::statusKiB("VmHWM:"); }

// Lets the peak start again from the present resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

QCoro::Task<qint64> curlMs(QString url, QString token, QString output) {
    QProcess curl;
    curl.setProgram(QStringLiteral("curl"));
    curl.setArguments({"--silent", "--show-error", "--fail", "--config", "-", "--output", output});
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    curl.start();
    if (!co_await qCoro(curl).waitForStarted())
        throw std::runtime_error("curl could not be started (is it installed?)");
    const QByteArray config = "url = \"" + url.toUtf8() + "\"\nheader = \"Authorization: Bearer " + token.toUtf8() + "\"\n";
    curl.write(config);
    curl.closeWriteChannel();
    co_await qCoro(curl).waitForFinished(600000);
    const qint64 elapsed = timer.elapsed();
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        throw std::runtime_error("curl failed");
    co_return elapsed;
}

QCoro::Task<int> bench(int port, QString folder, int rounds) {
    const tremolark::backend::BackendSettings backend = co_await tremolark::bench::signInAtStandIn(port);
    tremolark::MusicGenerationProvider generation(backend, {std::chrono::milliseconds(50)});
    generation.setFolderPicker([folder] { return std::optional<QString>(folder); });
    co_await generation.selectDownloadDirectory();
    co_await generation.generateMusic(QStringLiteral("Classical"), QStringLiteral("Mozart, Wolfgang Amadeus"),
                                      QStringLiteral("Keyboard"), 1.0, 50, 0.95);
    if (generation.errorMessage())
        throw std::runtime_error("the job failed: " + generation.errorMessage()->toStdString());
    // The largest of the job's files: the recording.
    const QList<tremolark::GeneratedFile> &files = generation.generatedFiles();
    if (files.isEmpty())
        throw std::runtime_error("the job has no files");
    qsizetype row = 0;
    for (qsizetype i = 1; i < files.size(); ++i)
        if (files[i].size() > files[row].size())
            row = i;
    const std::optional<tremolark::GeneratedFile> recording = files[row];
    tremolark::bench::report("bytes", recording->size());

    const QString url = QString::fromUtf8(
        tremolark::backend::downloadFileUrl(backend, *generation.currentJobId(), recording->path(), recording->filename())
            .toEncoded());
    const QString reference = QDir(folder).filePath(QStringLiteral("reference.bin"));
    for (int round = 0; round < rounds; ++round) {
        // Each goes first in every other round, so that neither always finds the other's
        // freshly freed pages.
        for (const bool oursNow : {round % 2 == 1, round % 2 == 0}) {
            if (!oursNow) {
                const QString token = co_await firebase::App::instance().auth().currentUser()->getIdToken();
                tremolark::bench::report("curl_ms", co_await curlMs(url, token, reference));
                if (QFileInfo(reference).size() != recording->size())
                    throw std::runtime_error("curl saved a file of the wrong size");
                QFile::remove(reference);
                continue;
            }
            resetPeak();
            const long long before = tremolark::bench::residentKiB();
            QElapsedTimer timer;
            timer.start();
            co_await generation.downloadFile(*recording);
            const qint64 elapsed = timer.elapsed();
            const long long peak = peakKiB();
            const tremolark::GeneratedFile &saved = generation.generatedFiles().at(row);
            if (!saved.localPath() || QFileInfo(*saved.localPath()).size() != recording->size())
                throw std::runtime_error("our download saved a file of the wrong size");
            tremolark::bench::report("ours_ms", elapsed);
            tremolark::bench::report("growth_kib", peak - before);
            QFile::remove(*saved.localPath());
        }
    }
    co_return 0;
}

QCoro::Task<int> run(int port, QString folder, int rounds) {
    try {
        co_return co_await bench(port, std::move(folder), rounds);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "download bench: %s\n", error.what());
        co_return 1;
    }
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT FOLDER ROUNDS\n", argv[0]);
        return 2;
    }
    return tremolark::bench::runToExit(application, [&] {
        return run(std::atoi(argv[1]), QString::fromLocal8Bit(argv[2]), std::max(1, std::atoi(argv[3])));
    });
}

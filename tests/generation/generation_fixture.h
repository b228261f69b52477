#pragma once

#include "app/qt_printers.h"
#include "providers/music_generation_provider.h"
#include "support/firebase_fixture.h"
#include "support/provider_peer.h"
#include "utils/logging.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace tremolark::testing {

// The lines in order; an expected line ending in "…" needs only to begin with what precedes it.
inline void expectTrace(const QStringList &lines, const QStringList &expected) {
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (expected[i].endsWith(QChar(0x2026)))
            EXPECT_TRUE(lines[i].startsWith(expected[i].chopped(1))) << lines[i].toStdString();
        else
            EXPECT_EQ(lines[i], expected[i]);
    }
}

// What an observer saw at one notification.
struct Seen {
    bool generating = false;
    QString status;
    std::optional<QString> error;
    qsizetype files = 0;

    friend bool operator==(const Seen &, const Seen &) = default;
    friend std::ostream &operator<<(std::ostream &out, const Seen &seen) {
        return out << "{" << (seen.generating ? "generating" : "idle") << ", \"" << seen.status.toStdString()
                   << "\", error " << (seen.error ? "\"" + seen.error->toStdString() + "\"" : "none") << ", "
                   << seen.files << " files}";
    }
};

// Keeps the debug and console lines of a test and still prints them, so that the run's
// secret scan reads them too.
struct TracedLines {
    QStringList debug;
    QStringList console;

    TracedLines() {
        log::setDeveloperLogSink([this](const QString &line) { keep(debug, line, stderr); });
        log::setConsoleSink([this](const QString &line) { keep(console, line, stdout); });
    }
    ~TracedLines() {
        log::setDeveloperLogSink({});
        log::setConsoleSink({});
    }
    TracedLines(const TracedLines &) = delete;
    TracedLines &operator=(const TracedLines &) = delete;

    static bool anyContains(const QStringList &lines, const QString &part) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(part); });
    }

private:
    static void keep(QStringList &lines, const QString &line, FILE *stream) {
        lines << line;
        std::fprintf(stream, "%s\n", line.toUtf8().constData());
    }
};

// A signed-in user, the stand-in with short job phases, and a provider with short timings
// whose every notification is recorded.
class GenerationFixture : public FirebaseFixture {
protected:
    devserver::Options serverOptions() const override {
        devserver::Options options = FirebaseFixture::serverOptions();
        options.backend.queuedAnswers = 1;
        options.backend.runningAnswers = 2;
        return options;
    }

    void SetUp() override {
        FirebaseFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        signIn(createAccount(true));
        makeProvider(timings());
    }

    void TearDown() override {
        m_provider.reset();
        FirebaseFixture::TearDown();
    }

    // Time-outs that only bound a failing test; a test of a time-out sets its own.
    backend::BackendSettings backendSettings() {
        backend::BackendSettings settings;
        settings.baseUrl = QString::fromStdString(server().baseUrl());
        settings.statusRequestTimeout = std::chrono::seconds(10);
        settings.downloadTimeout = std::chrono::seconds(10);
        return settings;
    }
    static MusicGenerationProvider::Timings timings() {
        return {std::chrono::milliseconds(20), std::chrono::seconds(10)};
    }
    void makeProvider(MusicGenerationProvider::Timings timings, std::optional<backend::BackendSettings> settings = {}) {
        m_provider = std::make_unique<MusicGenerationProvider>(settings.value_or(backendSettings()), timings);
        QObject::connect(m_provider.get(), &MusicGenerationProvider::changed, [this] {
            m_seen.push_back({m_provider->isGenerating(), m_provider->statusMessage(), m_provider->errorMessage(),
                              m_provider->generatedFiles().size()});
            if (m_onChange)
                m_onChange();
        });
    }

    QCoro::Task<> generate(QString period = QStringLiteral("Classical"),
                           QString composer = QStringLiteral("Mozart, Wolfgang Amadeus"),
                           QString instrumentation = QStringLiteral("Keyboard")) {
        return m_provider->generateMusic(std::move(period), std::move(composer), std::move(instrumentation), 1.0, 50,
                                         0.95);
    }

    // The elapsed seconds each status check of the log reported, from the `from`th line on.
    // A busy machine may take a second or more for a few checks, and the texts follow.
    std::vector<qint64> elapsedOfChecks(qsizetype from = 0) const {
        static const QRegularExpression line(QStringLiteral("^   Elapsed: (\\d+)s / "));
        std::vector<qint64> elapsed;
        for (qsizetype i = from; i < m_lines.console.size(); ++i)
            if (const QRegularExpressionMatch match = line.match(m_lines.console[i]); match.hasMatch())
                elapsed.push_back(match.captured(1).toLongLong());
        return elapsed;
    }

    // Runs a job during which the user, at the first notification with the status text `at`
    // (at the first one at all, without `at`), cancels and starts another job once control is
    // back in the event loop; `beforeRestart` runs just before that. Returns when both ended.
    void replaceJob(std::optional<QString> at, const std::function<void()> &beforeRestart = {}) {
        bool replaced = false;
        std::optional<QCoro::Task<>> second;
        m_onChange = [&] {
            if (replaced || (at && m_provider->statusMessage() != *at))
                return;
            replaced = true;
            QTimer::singleShot(0, m_provider.get(), [&] {
                m_provider->cancelGeneration();
                if (beforeRestart)
                    beforeRestart();
                second = generate();
            });
        };
        QCoro::Task<> first = generate();
        EXPECT_TRUE(waitUntil([&] { return second.has_value(); }));
        await(std::move(first));
        if (second)
            await(std::move(*second));
        m_onChange = nullptr;
    }

    bool sawStatus(const QString &status) const {
        return std::any_of(m_seen.begin(), m_seen.end(), [&](const Seen &seen) { return seen.status == status; });
    }

    TracedLines m_lines;
    std::unique_ptr<MusicGenerationProvider> m_provider;
    std::vector<Seen> m_seen;
    std::function<void()> m_onChange;
};

}  // namespace tremolark::testing

// A status answer from the wire, through the generation service's wait for the job and, for
// "COMPLETED", its processing of the job's output. Whatever the answer, the wait ends in one
// of its own failures or the completed state with a list of distinct, non-preview files; an
// answer that ends nothing is one poll, and the next answer ("FAILED") ends the wait.

#include "fuzz_support.h"

#include "providers/music_generation_provider.h"
#include "utils/logging.h"

#include <QSet>

namespace tremolark {

// The test peer: starts the wait for a job id as generateMusic does once the job was taken.
struct MusicGenerationProviderPeer {
    static QCoro::Task<> waitFor(MusicGenerationProvider &provider, const QString &jobId) {
        provider.m_isGenerating = true;
        provider.m_errorMessage.reset();
        provider.m_generatedFiles.clear();
        provider.m_currentJobId = jobId;
        return provider._waitForCompletion(++provider.m_run);
    }
};

}  // namespace tremolark

namespace {

using tremolark::fuzz::CannedAnswer;
using tremolark::fuzz::expect;
using tremolark::fuzz::toStd;

const QByteArray kContentTypes[] = {"application/json", "application/json; charset=utf-8", "text/plain",
                                    "application/json; charset=utf-16"};

const QString kDone = QStringLiteral("🎉 Ta-da! Cat symphony complete! Click download to save your meow-sterpiece!");

struct World {
    tremolark::fuzz::CannedPeer peer;
    std::unique_ptr<tremolark::MusicGenerationProvider> provider;

    World() {
        // The trace of thousands of polls is no use here.
        tremolark::log::setConsoleSink([](const QString &) {});
        tremolark::log::setDeveloperLogSink([](const QString &) {});
        tremolark::backend::BackendSettings settings;
        settings.baseUrl = peer.baseUrl();
        settings.statusRequestTimeout = std::chrono::seconds(20);
        provider = std::make_unique<tremolark::MusicGenerationProvider>(
            settings, tremolark::GenerationTimings{std::chrono::milliseconds(0), std::chrono::seconds(600)});
    }
};

World &world() {
    tremolark::fuzz::application();
    static World *instance = new World;
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    World &w = world();
    tremolark::fuzz::InputReader input(data, size);
    CannedAnswer answer;
    answer.status = input.pick(tremolark::fuzz::kStatuses);
    answer.contentType = input.pick(kContentTypes);
    answer.body = input.rest();
    w.peer.setAnswers("checkJobStatus", {answer, {200, "application/json", R"({"status":"FAILED","data":{"error":"end"}})"}});

    const auto outcome = tremolark::fuzz::runToEnd(tremolark::MusicGenerationProviderPeer::waitFor(*w.provider, "job-1"));
    expect(w.peer.requests("checkJobStatus") >= 1, "the wait asked the peer nothing");
    expect(w.peer.requests("checkJobStatus") <= 2, "the wait went on past the answer that ends it");
    const auto &files = w.provider->generatedFiles();
    if (outcome.failure) {
        const QString &text = *outcome.failure;
        expect(text.startsWith(QStringLiteral("Exception: Job failed: ")) ||
                   text.startsWith(QStringLiteral("Exception: Failed to process completed job: ")),
               "the wait ended with " + toStd(text));
    } else {
        expect(w.peer.requests("checkJobStatus") == 1, "the job completed on the answer that ends it");
        expect(!w.provider->isGenerating() && w.provider->statusMessage() == kDone, "completed without its state");
    }
    QSet<QString> names;
    for (const tremolark::GeneratedFile &file : files) {
        expect(!file.filename().toLower().endsWith(QLatin1String(".png")), "a preview was listed");
        expect(!names.contains(file.filename()), "a name was listed twice: " + toStd(file.filename()));
        names.insert(file.filename());
        expect(!file.localPath(), "a file listed as saved");
    }
    w.peer.clear();
    return 0;
}

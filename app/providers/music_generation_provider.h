#pragma once

#include "backend/backend_settings.h"
#include "core/lifetime.h"
#include "providers/generated_file.h"

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tremolark {

namespace backend {
using Json = nlohmann::ordered_json;
}

struct GenerationTimings {
    std::chrono::milliseconds pollInterval{std::chrono::seconds(5)};
    // Measured from the start of the wait; tested only between polls.
    std::chrono::milliseconds maxWait{std::chrono::seconds(1500)};
};

// The user's folders as the operating system names them; an empty text when it knows none.
struct UserFolders {
    std::function<QString()> downloads;
    std::function<QString()> documents;

    // QStandardPaths' writable Downloads and Documents locations.
    static UserFolders fromSystem();
};

// The generation service: submits a job to the backend, follows it by polling its status
// with a playful progress text per answer, and turns the finished job into the list of
// result files, which it downloads on request. Every failure of a job ends up as one
// user-facing text in errorMessage(). All of it belongs to the signed-in user: when another
// user signs in, or the user signs out or is deleted, it is forgotten. Observers connect to
// changed().
class MusicGenerationProvider : public QObject {
    Q_OBJECT
public:
    using Timings = GenerationTimings;
    // Shows the operating system's folder picker and gives the chosen folder, none when the
    // user cancels; it may throw. The service has no widgets, so the UI layer supplies it.
    using FolderPicker = std::function<std::optional<QString>()>;

    explicit MusicGenerationProvider(backend::BackendSettings settings = backend::BackendSettings::fromDeployment(),
                                     Timings timings = {}, QObject *parent = nullptr);
    ~MusicGenerationProvider() override;

    bool isGenerating() const { return m_isGenerating; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &currentJobId() const { return m_currentJobId; }
    const QString &statusMessage() const { return m_statusMessage; }
    const QList<GeneratedFile> &generatedFiles() const { return m_generatedFiles; }
    const std::optional<QString> &downloadDirectory() const { return m_downloadDirectory; }

    // Submits a job and follows it to its end. Never fails: a failure becomes the failed state.
    QCoro::Task<> generateMusic(QString period, QString composer, QString instrumentation, double temperature,
                                int topK, double topP);
    // Stops waiting in the application only; the backend is not told.
    void cancelGeneration();
    void clearFiles();
    // Drops the observers. A job still under way ends without touching the service again.
    void dispose();

    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }
    void setUserFolders(UserFolders folders) { m_userFolders = std::move(folders); }

    // Lets the user choose the download folder. Never fails: a cancel changes nothing and a
    // failure is only logged.
    QCoro::Task<> selectDownloadDirectory();
    // Downloads one entry of generatedFiles() into the download folder and records where it
    // went. Without a job id it does nothing. Fails with one message for the user.
    QCoro::Task<> downloadFile(GeneratedFile file);

Q_SIGNALS:
    void changed();

private:
    friend struct MusicGenerationProviderPeer;

    QCoro::Task<> _waitForCompletion(quint64 run);
    void _processCompletedJob(const backend::Json &data);
    QCoro::Task<> _downloadFileDesktop(GeneratedFile file);
    // The chosen folder, else Downloads when it exists, else Documents.
    QString targetDirectory() const;
    static QString _getCatProgressMessage(const QString &status, qint64 elapsed);
    static QString _getCatMusicErrorMessage(const QString &text);

    // True once the service has ended, or the run that started a coroutine is no longer the
    // service's current one (a newer generateMusic): that coroutine must stop at once.
    static bool superseded(const Guard &alive, const MusicGenerationProvider *self, quint64 run);
    // Called with each auth-state event: when another user (or nobody) is signed in now,
    // the job being followed, the results and the chosen folder are forgotten.
    void followUser(const std::optional<QString> &userId);
    void notify() { Q_EMIT changed(); }

    backend::BackendSettings m_settings;
    Timings m_timings;
    quint64 m_run = 0;

    bool m_isGenerating = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_currentJobId;
    QString m_statusMessage;
    QList<GeneratedFile> m_generatedFiles;
    std::optional<QString> m_downloadDirectory;
    // The user whose job, results and folder these are.
    std::optional<QString> m_userId;

    FolderPicker m_folderPicker;
    UserFolders m_userFolders = UserFolders::fromSystem();
    quint64 m_lastEntry = 0;  // numbers the entries of every list this service made

    // Running jobs and downloads hold its guards; it ends with dispose().
    Lifetime m_lifetime;
};

}  // namespace tremolark

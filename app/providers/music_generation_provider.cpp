/*
 * Runs one music job at a time and downloads its results: generateMusic submits the choices,
 * _waitForCompletion polls the job's status until it ends or times out, and _processCompletedJob
 * turns the finished job's data into m_generatedFiles, which downloadFile later saves through a
 * PendingFile. Every coroutine takes a guard from m_lifetime and, in the job path, the run number
 * from m_run; after each co_await it checks them, so a destroyed or disposed service, or a job
 * replaced by a newer generateMusic, is left untouched. Every change to the visible state is
 * followed by notify(), which emits changed().
 */
#include "providers/music_generation_provider.h"

#include "backend/answers.h"
#include "backend/job_functions.h"
#include "core/sleep.h"
#include "providers/file_names.h"
#include "providers/pending_file.h"
#include "utils/logging.h"

#include <firebase/app.h>
#include <firebase/auth.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <array>
#include <exception>

namespace tremolark {
namespace {

using log::console;
using log::debug;

// Lets log lines show an absent job id as the word null instead of an empty text.
QString orNull(const std::optional<QString> &text) { return text.value_or(QStringLiteral("null")); }

// Compact JSON text of a value, used only in log lines.
QString dump(const backend::Json &value) { return QString::fromStdString(value.dump()); }

// "5" for whole seconds, "0.05" otherwise, so that short test timings still read right.
QString seconds(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return QString::number(duration.count() / 1000);
    // Not whole seconds, so it keeps the fraction: 1500 ms gives "1.5", 50 ms gives "0.05".
    return QString::number(double(duration.count()) / 1000.0);
}

// Whole minutes are shown as minutes, anything else as seconds. The default maxWait of 1,500,000
// ms divides by 60000 and reads "25 minutes"; 90,000 ms does not and reads "90 seconds".
QString describeWait(std::chrono::milliseconds duration) {
    if (duration.count() % 60000 == 0)
        return QStringLiteral("%1 minutes").arg(duration.count() / 60000);
    return QStringLiteral("%1 seconds").arg(seconds(duration));
}

// An entry of the developer log under the downloads' log name.
void named(const QString &entry) { qCInfo(cantorveil).noquote() << entry; }

// The service ended while a download waited; nothing of it may be touched any more.
AppException abandoned() { return AppException(QStringLiteral("The download was abandoned")); }

}  // namespace

// The lambdas ask QStandardPaths each time they are called, so targetDirectory sees the locations
// as they are at download time, not at construction.
UserFolders UserFolders::fromSystem() {
    return {[] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); },
            [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }};
}

// m_userFolders starts from the system's folders by its member initializer; m_folderPicker stays
// empty until setFolderPicker, so selectDownloadDirectory only logs a failure before then.
MusicGenerationProvider::MusicGenerationProvider(backend::BackendSettings settings, Timings timings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_timings(timings) {}

// Ending the lifetime here makes every guard still held by a suspended coroutine read as ended
// when it resumes.
MusicGenerationProvider::~MusicGenerationProvider() { m_lifetime.end(); }

bool MusicGenerationProvider::superseded(const Guard &alive, const MusicGenerationProvider *self, quint64 run) {
    // The guard is tested first, and the || short-circuits, so self->m_run is read only while the
    // service still exists.
    return !alive || self->m_run != run;
}

// Resets the state, gets the user's token, submits the job, records its id and then waits for it.
// Any throw along the way, including one from the wait, lands in the single catch and becomes the
// failed state.
QCoro::Task<> MusicGenerationProvider::generateMusic(QString period, QString composer, QString instrumentation,
                                                     double temperature, int topK, double topP) {
    const Guard alive = m_lifetime.guard();
    // Each call takes a new number. If a second call sets m_run to 2 while the first still holds
    // run 1, every later superseded check of the first returns true and it stops.
    const quint64 run = ++m_run;

    debug(QStringLiteral("🎵 MusicGeneration: Starting generation..."));
    // The state is reset and announced before the first co_await, so observers see the new job at
    // once and the old results vanish.
    m_isGenerating = true;
    m_errorMessage.reset();
    m_generatedFiles.clear();
    notify();

    std::optional<QString> failure;
    try {
        const std::optional<firebase::User> user = firebase::App::instance().auth().currentUser();
        if (!user)
            throw AppException(QStringLiteral("🙀 Cat needs to login first! Please authenticate."));
        const QString idToken = co_await user->getIdToken();
        // The token request suspends; a service that ended or a newer job in the meantime must not
        // be written to.
        if (superseded(alive, this, run))
            co_return;

        const backend::GenerationChoices choices{std::move(period), std::move(composer), std::move(instrumentation),
                                                 temperature, topK, topP};
        debug(QStringLiteral("📤 MusicGeneration: Submitting request to Firebase Functions backend..."));
        m_statusMessage = QStringLiteral("🎼 Cats are sending musical notes through secure channels...");
        notify();

        const backend::HttpAnswer answer = co_await backend::generateMusic(m_settings, idToken, choices);
        if (superseded(alive, this, run))
            co_return;
        const QString body = answer.text();
        const QString code = QString::number(answer.statusCode);
        // Any status other than 200 becomes a failure built from the code and body, which the
        // catch below turns into the user's message.
        if (answer.statusCode != 200) {
            debug(QStringLiteral("❌ Backend error: ") + code + QStringLiteral(" - ") + body);
            throw backend::jobRequestFailure(answer.statusCode, body);
        }

        const backend::Json result = backend::parseJsonObject(body);
        console(QStringLiteral("📊 GENERATE MUSIC RESPONSE:"));
        console(QStringLiteral("   Status code: ") + code);
        console(QStringLiteral("   Response body: ") + body);
        console(QStringLiteral("   Parsed result: ") + dump(result));

        // Kept in the member because the wait and every download read the job id from there.
        m_currentJobId = backend::readJobId(result);
        console(QStringLiteral("📊 EXTRACTED JOB ID: ") + orNull(m_currentJobId));
        if (!m_currentJobId)
            throw AppException(QStringLiteral("No job ID received from backend"));

        debug(QStringLiteral("✅ MusicGeneration: Job submitted through Firebase backend: ") + *m_currentJobId);
        m_statusMessage = QStringLiteral("😸 Purr-fect! Musical cats accepted the challenge!");
        notify();

        // On success the wait ends in _processCompletedJob, which already clears m_isGenerating; a
        // timeout or failed job throws into the catch below.
        co_await _waitForCompletion(run);
    } catch (...) {
        // Only the text is kept, so the state is written after the try, in one place.
        failure = failureText(std::current_exception());
    }
    // Nothing to report on success; a superseded run leaves the state to whoever replaced it.
    if (!failure || superseded(alive, this, run))
        co_return;

    debug(QStringLiteral("❌ MusicGeneration: Error: ") + *failure);
    // The raw text only goes to the log; the user gets the cat text chosen by keyword.
    m_errorMessage = _getCatMusicErrorMessage(*failure);
    m_isGenerating = false;
    m_statusMessage = QStringLiteral("😿 Oh no! A cat knocked over the music stand!");
    notify();
}

// Polls every pollInterval until the job completes, fails or maxWait passes. The elapsed time is
// tested only at the top of the loop, so the last poll may begin just before maxWait, and the
// timeout is thrown only after the pause that follows it.
QCoro::Task<> MusicGenerationProvider::_waitForCompletion(quint64 run) {
    const Guard alive = m_lifetime.guard();
    // Elapsed time comes from a monotonic clock, so that a change of the system time can
    // neither cut the wait short nor stretch it.
    QElapsedTimer clock;
    clock.start();
    // Wall-clock time is taken only for the log; the limit uses the monotonic clock.
    const QDateTime startTime = QDateTime::currentDateTime();

    console(QStringLiteral("🚀 STARTING STATUS POLLING:"));
    console(QStringLiteral("   JobId: ") + orNull(m_currentJobId));
    console(QStringLiteral("   Max wait: %1s (%2)").arg(seconds(m_timings.maxWait), describeWait(m_timings.maxWait)));
    console(QStringLiteral("   Check interval: %1s").arg(seconds(m_timings.pollInterval)));
    console(QStringLiteral("   Start time: ") + startTime.toString(Qt::ISODateWithMs));

    for (;;) {
        // A wait whose job was replaced ends here, before it reads or writes anything.
        if (superseded(alive, this, run))
            co_return;
        if (clock.elapsed() >= m_timings.maxWait.count())
            break;

        // Whole seconds since the wait began; they choose the progress text and are logged.
        const qint64 elapsed = clock.elapsed() / 1000;
        // cancelGeneration clears the id without changing m_run, so a cancelled wait reaches this
        // check on its next pass and stops by throwing into generateMusic's handler.
        if (!m_currentJobId) {
            console(QStringLiteral("🚨 CRITICAL ERROR: JobId became null during polling!"));
            console(QStringLiteral("   This should never happen - investigating..."));
            throw AppException(QStringLiteral("JobId was lost during status polling"));
        }
        // A copy, because the member can change while the status request below is suspended.
        const QString jobId = *m_currentJobId;
        console(QStringLiteral("🔄 STATUS CHECK ATTEMPT:"));
        console(QStringLiteral("   JobId: ") + jobId);
        console(QStringLiteral("   Elapsed: %1s / %2s").arg(QString::number(elapsed), seconds(m_timings.maxWait)));
        console(QStringLiteral("   URL: ") + QString::fromUtf8(backend::checkJobStatusUrl(m_settings, jobId).toEncoded()));
        console(QStringLiteral("🔄 Using secure Firebase Functions for status check..."));

        // The poll's outcome is only recorded inside the try and acted on after it: a job failure
        // thrown in there would be caught by catch(...) and counted as one failed poll, so polling
        // would go on.
        std::optional<backend::Json> completed;  // the data of a completed job
        std::optional<QString> failedBecause;
        std::optional<QString> pollFailure;
        try {
            const backend::HttpAnswer answer = co_await backend::checkJobStatus(m_settings, jobId);
            if (superseded(alive, this, run))
                co_return;
            // Any other status code is logged and the loop simply polls again.
            if (answer.statusCode == 200) {
                const backend::Json result = backend::parseJsonObject(answer.text());
                console(QStringLiteral("📊 FULL FIREBASE RESPONSE:"));
                console(QStringLiteral("   Response data: ") + dump(result));
                const backend::JobStatus status = backend::readJobStatus(result);
                const QString statusLine =
                    QStringLiteral("📊 MusicGeneration: Status: %1 (%2s)").arg(status.status, QString::number(elapsed));
                console(statusLine);
                console(QStringLiteral("📊 StatusData: ") + dump(status.data));
                debug(statusLine);
                // Chosen from the status text and the elapsed seconds, so the message changes
                // between polls even while the status stays the same.
                m_statusMessage = _getCatProgressMessage(status.status, elapsed);
                notify();
                // An end without its details is one failed poll, after its progress was shown.
                if (status.status == QLatin1String("COMPLETED")) {
                    debug(QStringLiteral("🎉 MusicGeneration: Job completed!"));
                    completed = backend::readEndedJobData(status);
                } else if (status.status == QLatin1String("FAILED")) {
                    failedBecause = backend::readFailureReason(backend::readEndedJobData(status));
                }
            } else {
                console(QStringLiteral("❌ FIREBASE FUNCTIONS ERROR:"));
                console(QStringLiteral("   Status code: ") + QString::number(answer.statusCode));
                console(QStringLiteral("   Response body: ") + answer.text());
            }
        } catch (...) {
            pollFailure = failureText(std::current_exception());
        }
        // Needed as well as the check above, because a request that throws skips that check and
        // arrives here through the catch.
        if (superseded(alive, this, run))
            co_return;

        if (completed) {
            // Called only once the job completed; its own failure propagates to generateMusic.
            _processCompletedJob(*completed);
            co_return;
        }
        // The "Job failed: " prefix makes the "job failed" keyword match, unless the reason
        // contains a keyword from an earlier group in the error table.
        if (failedBecause)
            throw AppException(QStringLiteral("Job failed: ") + *failedBecause);
        // Transport, parsing or incomplete-answer errors are logged only; the job keeps being
        // polled until maxWait.
        if (pollFailure) {
            const QString line = QStringLiteral("❌ MusicGeneration: Status check error: ") + *pollFailure;
            console(line);
            debug(line);
        }
        // After the pause the loop checks again for an ended service or a newer run before
        // anything else.
        co_await tremolark::sleepFor(m_timings.pollInterval);
    }
    // With the default maxWait this reads "Job timeout after 25 minutes", whose "timeout" selects
    // the sleeping-cats message.
    throw AppException(QStringLiteral("Job timeout after ") + describeWait(m_timings.maxWait));
}

// Synchronous: it builds the list without a suspension, so no superseded check is needed inside
// it. Any failure is rethrown with a prefix, and entries already appended stay in the list.
void MusicGenerationProvider::_processCompletedJob(const backend::Json &data) {
    try {
        debug(QStringLiteral("📋 MusicGeneration: Processing completed job..."));
        m_statusMessage = QStringLiteral("🎼 Cats are organizing their musical masterpiece...");
        notify();

        const backend::Json &files = backend::readOutputFiles(data);
        debug(QStringLiteral("📁 MusicGeneration: Found %1 files").arg(files.size()));
        // Duplicates are removed before the loop; both counts are logged so the difference shows.
        const std::vector<backend::Json> entries = backend::uniqueFileEntries(files);
        debug(QStringLiteral("📄 Found %1 total files, %2 unique files").arg(files.size()).arg(entries.size()));

        for (const backend::Json &entry : entries) {
            const QString filename = backend::readFilename(entry);
            // Previews are covered by the score document; their other keys are never checked.
            if (filename.toLower().endsWith(QLatin1String(".png"))) {
                debug(QStringLiteral("⏭️ Skipping PNG file (covered by PDF): ") + filename);
                continue;
            }
            debug(QStringLiteral("📄 Processing: %1 (%2, %3 bytes, path: %4)")
                      .arg(filename, backend::describeValue(entry, "category", QStringLiteral("unknown")),
                           backend::describeValue(entry, "size", QStringLiteral("0")),
                           backend::describeValue(entry, "path", QString())));
            // The entry's fields are parsed here; a malformed entry throws and ends the whole list
            // with the prefix below.
            const backend::FileEntry file = backend::readFileEntry(entry);
            GeneratedFile generated(file.filename, file.type, file.category, file.size, file.path);
            // m_lastEntry is only increased here, so entries are numbered from 1 and no two lists
            // share a number; 0 stays free for "none", which downloads rely on.
            generated.m_entry = ++m_lastEntry;
            m_generatedFiles.append(std::move(generated));
        }

        // Two notifications: observers see the delivery text briefly, then the final text together
        // with m_isGenerating turned off.
        m_statusMessage = QStringLiteral("📥 Musical cats are delivering your symphony...");
        notify();
        m_statusMessage = QStringLiteral("🎉 Ta-da! Cat symphony complete! Click download to save your meow-sterpiece!");
        m_isGenerating = false;
        notify();
        debug(QStringLiteral("✅ MusicGeneration: Successfully processed %1 files").arg(m_generatedFiles.size()));
    } catch (...) {
        const QString text = failureText(std::current_exception());
        debug(QStringLiteral("❌ MusicGeneration: Error processing job: ") + text);
        throw AppException(QStringLiteral("Failed to process completed job: ") + text);
    }
}

// Picks a text for a status, case-insensitively. Within each stage four texts rotate by elapsed
// seconds; IN_PROGRESS moves to the middle texts at 30 s and to the late ones at 60 s, and unknown
// statuses get one fixed text.
QString MusicGenerationProvider::_getCatProgressMessage(const QString &status, qint64 elapsed) {
    using Texts = std::array<const char *, 4>;
    static constexpr Texts queued = {"🐱 Cats are lining up with their sheet music...",
                                     "😺 Musical kitties are waiting for their turn...",
                                     "🎵 Cat choir is warming up their tiny voices...",
                                     "😸 Orchestra cats are finding their seats..."};
    static constexpr Texts early = {"🎼 Cats are composing a masterpiece...", "😻 Musical genius cats at work!",
                                    "🐾 Tiny paws dancing on piano keys...", "🎹 Cat Tibald is writing his symphony..."};
    static constexpr Texts middle = {"🎵 Cats are adding the purr-fect harmonies...",
                                     "😸 Almost done! Cats are fine-tuning...",
                                     "🎼 Musical cats are adding final touches...",
                                     "🐱 Cat orchestra is reaching the crescendo..."};
    static constexpr Texts late = {"🙀 Cats are creating something epic! Almost there...",
                                   "😺 Master cat composers need more time...",
                                   "🎵 Complex symphony requires patient cats...",
                                   "😻 Cat virtuosos are perfecting every note..."};

    const QString s = status.toUpper();
    // Keeps the index in 0..3 even for a negative value. Example: 45 s of IN_PROGRESS gives 45 % 4
    // = 1, middle[1], "Almost done!"; -1 gives ((-1 % 4) + 4) % 4 = 3.
    const auto i = static_cast<std::size_t>(((elapsed % 4) + 4) % 4);
    if (s == QLatin1String("IN_QUEUE"))
        return QString::fromUtf8(queued[i]);
    if (s == QLatin1String("IN_PROGRESS"))
        return QString::fromUtf8(elapsed < 30 ? early[i] : elapsed < 60 ? middle[i] : late[i]);
    if (s == QLatin1String("COMPLETED"))
        return QStringLiteral("🎉 Meow-nificent! Cat symphony is complete!");
    if (s == QLatin1String("FAILED"))
        return QStringLiteral("😿 Oh no! Cats dropped their instruments!");
    return QStringLiteral("🐱 Musical cats are doing something mysterious...");
}

// Groups are tried in table order and the first keyword found wins. For "Job failed: connection
// reset", the network group comes before "job failed", so the user reads the no-internet text.
QString MusicGenerationProvider::_getCatMusicErrorMessage(const QString &text) {
    struct Group {
        QStringList keywords;
        const char *message;
    };
    static const Group groups[] = {
        {{"validation", "value not in list", "not in list"},
         "😾 Meow! These musical cats are picky about composers! Please choose from the available options and try "
         "again."},
        {{"timeout", "time out"}, "😴 Musical cats fell asleep! The generation took too long. Please try again."},
        {{"network", "connection", "socketexception", "failed host lookup", "no address associated", "unreachable"},
         "🌐 No internet connection! Please check your network and try again."},
        {{"quota", "limit"}, "😸 Too many cats want to make music! Please wait a moment and try again."},
        {{"model", "load"}, "🙀 Musical cats are having trouble with their instruments! Please try again."},
        {{"job failed"}, "😿 Cat orchestra had a mishap! Something went wrong during music creation."},
    };
    // The keywords are all lower case, so the text is lowered once and matching ignores case.
    const QString t = text.toLower();
    for (const Group &group : groups)
        for (const QString &keyword : group.keywords)
            if (t.contains(keyword))
                return QString::fromUtf8(group.message);
    return QStringLiteral("😿 Something went wrong in the cat orchestra! Please try again, human friend.");
}

// Does nothing unless a job is running. The run number is left unchanged, so the wait stops at its
// job-id check.
void MusicGenerationProvider::cancelGeneration() {
    if (!m_isGenerating)
        return;
    m_isGenerating = false;
    m_statusMessage = QStringLiteral("😿 Cats stopped playing - generation cancelled");
    m_errorMessage.reset();
    m_currentJobId.reset();
    notify();
    debug(QStringLiteral("🐱 MusicGeneration: User cancelled generation"));
}

// Clears only the results and the texts; the job id stays, so downloads of a relisted file still
// find their job.
void MusicGenerationProvider::clearFiles() {
    m_generatedFiles.clear();
    m_errorMessage.reset();
    m_statusMessage.clear();
    notify();
}

// Asks the picker for a folder and remembers it for later downloads. A missing picker or one that
// throws is only logged.
QCoro::Task<> MusicGenerationProvider::selectDownloadDirectory() {
    const Guard alive = m_lifetime.guard();
    try {
        if (!m_folderPicker)
            throw AppException(QStringLiteral("No folder picker available"));
        // The picker may run a modal loop of its own, in which anything can happen.
        const std::optional<QString> folder = m_folderPicker();
        // Checked after the picker because it can run its own event loop; an empty folder counts
        // the same as a cancel.
        if (!alive || !folder || folder->isEmpty())
            co_return;
        m_downloadDirectory = *folder;
        notify();
        debug(QStringLiteral("📁 Download directory set to: ") + *folder);
    } catch (...) {
        debug(QStringLiteral("❌ Error selecting directory: ") + failureText(std::current_exception()));
    }
}

// Every failure of the real download is logged in detail and replaced by one message naming the
// file.
QCoro::Task<> MusicGenerationProvider::downloadFile(GeneratedFile file) {
    if (!m_currentJobId) {
        debug(QStringLiteral("❌ No job ID available for download"));
        co_return;
    }
    try {
        debug(QStringLiteral("💾 Desktop download: ") + file.filename());
        debug(QStringLiteral("🔍 Job: %1, Path: %2").arg(*m_currentJobId, file.path()));
        // The file is passed by value and keeps its entry number, so the list may change during
        // the download.
        co_await _downloadFileDesktop(file);
    } catch (...) {
        debug(QStringLiteral("❌ Download failed: ") + failureText(std::current_exception()));
        throw AppException(QStringLiteral("Could not download %1. The file may no longer be available on the server.")
                               .arg(file.filename()));
    }
}

// A chosen folder is used as it stands, without a check; only Downloads must exist as a folder,
// and Documents is used whenever the system names one.
QString MusicGenerationProvider::targetDirectory() const {
    if (m_downloadDirectory)
        return *m_downloadDirectory;
    // A Downloads folder the system names but that is not there would fail every download.
    const QString downloads = m_userFolders.downloads ? m_userFolders.downloads() : QString();
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    const QString documents = m_userFolders.documents ? m_userFolders.documents() : QString();
    if (!documents.isEmpty())
        return documents;
    throw AppException(QStringLiteral("No Downloads or Documents folder found"));
}

// Streams the file into a PendingFile, checks the declared length, then commits it under the final
// name and records that path on the file's own list entry.
QCoro::Task<> MusicGenerationProvider::_downloadFileDesktop(GeneratedFile file) {
    const Guard alive = m_lifetime.guard();
    console(QStringLiteral("🔥 SECURE BACKEND DOWNLOAD:"));
    console(QStringLiteral("   Job ID: ") + orNull(m_currentJobId));
    console(QStringLiteral("   File path: ") + file.path());
    console(QStringLiteral("   Filename: ") + file.filename());
    named(QStringLiteral("SECURE BACKEND DOWNLOAD: ") + file.filename());
    console(QStringLiteral("📥 DOWNLOADING: ") + file.filename());

    // Declared outside the try so the catch can remove a partly written file.
    std::shared_ptr<PendingFile> pending;
    try {
        // A name that cannot be saved as it is shown is refused before anything is asked.
        const QString name = localFileName(file.filename());
        const std::optional<firebase::User> user = firebase::App::instance().auth().currentUser();
        if (!user)
            throw AppException(QStringLiteral("User not authenticated"));
        const QString idToken = co_await user->getIdToken();
        // The token request suspends; the service may have ended meanwhile.
        if (!alive)
            throw abandoned();

        const QString folder = QDir::toNativeSeparators(targetDirectory());
        console(QStringLiteral("   📁 Target directory: ") + folder);
        console(QStringLiteral("🔥 Requesting download from secure backend..."));
        const QString localPath = QDir::toNativeSeparators(QDir(folder).filePath(name));

        // Read again: a cancel or a new job since the start takes effect here.
        if (!m_currentJobId)
            throw AppException(QStringLiteral("No job ID available for download"));
        const QString jobId = *m_currentJobId;
        console(QStringLiteral("   🌐 Download URL: ") +
                QString::fromUtf8(backend::downloadFileUrl(m_settings, jobId, file.path(), file.filename()).toEncoded()));

        // Created only after every check that needs no data, so a refused download leaves no file.
        // The sink holds its own reference, so the file lives as long as the request keeps the
        // sink.
        pending = std::make_shared<PendingFile>(localPath);
        // A named sink: a temporary with a destructor inside a co_await expression is not
        // safe with every compiler we build with.
        net::BodySink sink = [pending](QByteArrayView chunk) { pending->write(chunk); };
        const backend::HttpAnswer answer = co_await backend::downloadFile(m_settings, idToken, jobId, file.path(),
                                                                          file.filename(), std::move(sink));
        if (!alive)
            throw abandoned();
        console(QStringLiteral("📊 Download response:"));
        console(QStringLiteral("   Status code: ") + QString::number(answer.statusCode));
        console(QStringLiteral("   Content length: ") +
                (answer.contentLength ? QString::fromLatin1(*answer.contentLength) : QStringLiteral("unknown")));
        if (answer.statusCode != 200)
            throw backend::downloadFailure(answer.statusCode, answer.text());
        // The transport already fails a body that breaks off; this holds for any peer.
        bool declared = false;
        // A header that is not a number leaves declared false and skips the check. Example: a
        // declared 1024 with 1000 bytes written fails with "1000 of 1024 bytes arrived".
        const qint64 length = answer.contentLength ? answer.contentLength->trimmed().toLongLong(&declared) : 0;
        if (declared && length != pending->written())
            throw AppException(QStringLiteral("Download incomplete: %1 of %2 bytes arrived").arg(pending->written()).arg(length));

        // commit opens the file itself when no chunk ever came, so an empty body still saves an
        // empty file.
        pending->commit();
        const QFileInfo saved(localPath);
        if (!saved.exists())
            throw AppException(QStringLiteral("File not found after download"));
        console(QStringLiteral("   ✅ File saved: %1 (%2 bytes)").arg(localPath).arg(saved.size()));
        console(QStringLiteral("   ✅ DOWNLOADED SECURELY: ") + localPath);

        // Its own entry only, if it is still listed.
        for (GeneratedFile &entry : m_generatedFiles) {
            // An entry number of 0 matches nothing, and entries from a newer list carry other
            // numbers, so the path is recorded on no entry rather than on a wrong one.
            if (file.m_entry != 0 && entry.m_entry == file.m_entry) {
                entry.setLocalPath(localPath);
                break;
            }
        }
        // Sent even when no entry matched, since a file was saved.
        notify();
    } catch (...) {
        // After a successful commit discard does nothing, so only unfinished temporary files are
        // removed.
        if (pending)
            pending->discard();
        const QString text = failureText(std::current_exception());
        console(QStringLiteral("   ❌ Secure backend download error: ") + text);
        console(QStringLiteral("   ❌ DOWNLOAD FAILED: ") + text);
        named(QStringLiteral("SECURE DOWNLOAD FAILED: ") + text);
        throw AppException(QStringLiteral("Download failed: ") + text);
    }
}

// Ends the lifetime before disconnecting, so a coroutine still suspended stops on its next check
// rather than writing state no one observes.
void MusicGenerationProvider::dispose() {
    m_lifetime.end();
    disconnect(this, &MusicGenerationProvider::changed, nullptr, nullptr);
}

}  // namespace tremolark

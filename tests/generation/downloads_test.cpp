/*
 * Tests how MusicGenerationProvider saves a generated file on the desktop: which folder it lands
 * in, what a failed download must leave behind, how a listed name is cut down or refused, how a
 * link under that name is treated, downloads running at once, the trace lines, and the folder
 * picker. The Downloads fixture gives each case a temporary home holding Downloads and Documents
 * and points the provider's folder lookups there. A case either generates through the fixture's
 * backend, server(), whose faults can hold or alter downloadFile, or lists names for a RawHttpPeer
 * serving scripted raw HTTP. outcome() then awaits one download and turns any exception into its
 * failure text.
 */
#include "generation_fixture.h"

#include "backend/job_functions.h"
#include "backend/wire.h"
#include "support/faults.h"
#include "support/raw_http_peer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace tremolark;
using namespace tremolark::testing;

namespace {

// A missing or unreadable file reads as "<no file>", so comparing it with expected bytes, even
// empty ones, fails visibly.
QByteArray contentOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on after a
// failed open.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Every entry of a folder, hidden ones and folders included.
QStringList entriesOf(const QString &folder) {
    // Sorted by name so listings compare in a fixed order; hidden entries are included so a
    // dot-named file left beside a download would show up too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The exact text every failed download hands its caller; the underlying cause appears only in the
// log lines.
QString couldNotDownload(const QString &filename) {
    return QStringLiteral("Exception: Could not download %1. The file may no longer be available on the server.")
        .arg(filename);
}

// kMidi is what a peer serves; kOlder is the content of a file laid in the folder first, which
// must read back unchanged after a failure.
const QByteArray kMidi("MThd-a-small-piece");
const QByteArray kOlder("an older file of that name");

// A size limit on every file this process writes, as on a disk that is full past `bytes`:
// a write beyond it fails (EFBIG) rather than raising the signal that would end the run.
// Lifted by the destructor; the soft limit may always go back up to the hard one.
class FileSizeLimit {
public:
    // The old limits and handler are kept for the destructor; only the soft limit drops to `bytes`
    // while the hard limit stays. EXPECT_EQ is used because a fatal assertion cannot leave a
    // constructor.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, m_before.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    // The limit goes back before the handler, so SIGXFSZ stays ignored for as long as the lowered
    // limit holds.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    // Not copyable, so each saved state is restored once, by its one owner.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
};

namespace {

// One failing-download case for expectFailure: timeout becomes the backend's downloadTimeout, and
// fileSizeLimit, when set, applies only around the download itself.
struct FailedDownload {
    const char *what;
    std::function<void(RawHttpPeer &)> arrange;  // none: the stand-in, which knows no such job
    bool olderFile = true;  // an older file of that name lies in the folder first
    QString logged = {};    // a part of the developer log
    std::chrono::milliseconds timeout = 10s;
    std::optional<rlim_t> fileSizeLimit = {};  // while the download runs
};

}  // namespace

// A user whose Downloads and Documents folders lie in a temporary home, with the developer
// log's named entries captured too.
class Downloads : public GenerationFixture {
protected:
    void expectFailure(const FailedDownload &c, const std::function<void()> &writable);
    // Nothing is set up when the base fixture skipped or failed fatally; otherwise the message
    // handler is installed before the first home is made.
    void SetUp() override {
        GenerationFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        log::installMessageHandler();
        newHome();
    }

    // The handler is removed before the base teardown, so later messages reach Qt's default
    // handler rather than the capture.
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        GenerationFixture::TearDown();
    }

    // A fresh home with both folders, which the provider's lookups name.
    void newHome() {
        // Resetting the pointer deletes the previous temporary home with everything in it, so each
        // call starts from empty folders.
        m_home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_home->isValid());
        QDir(m_home->path()).mkdir(QStringLiteral("Downloads"));
        QDir(m_home->path()).mkdir(QStringLiteral("Documents"));
        // Repoints the provider's lookups, which would otherwise still name the deleted home.
        useFolders(inHome("Downloads"), inHome("Documents"));
    }
    // Native separators, because these paths are compared with localPath, which the tests expect
    // in native form.
    QString inHome(const char *name) const { return QDir::toNativeSeparators(m_home->filePath(QLatin1String(name))); }
    void useFolders(const QString &downloads, const QString &documents) {
        // Passing an empty downloads path models a system that names no Downloads folder; a path
        // not on disk models one that names a missing folder.
        m_provider->setUserFolders({[downloads] { return downloads; }, [documents] { return documents; }});
    }
    void choose(const QString &folder) {
        // The picker always returns this folder; awaiting selectDownloadDirectory makes it the
        // download directory, which later downloads use instead of Downloads.
        m_provider->setFolderPicker([folder] { return std::optional<QString>(folder); });
        await(m_provider->selectDownloadDirectory());
    }

    // A provider with these backend settings and a finished job listing these names, in a
    // fresh home.
    void listed(const backend::BackendSettings &settings, const QStringList &names,
                std::optional<QString> jobId = QStringLiteral("j1")) {
        // The provider is made before the home, because newHome hands its folders to m_provider,
        // which must already be the new provider.
        makeProvider(timings(), settings);
        newHome();
        // Marks a job as finished with these names without generating; a nullopt job id leaves the
        // provider with none.
        MusicGenerationProviderPeer::listFiles(*m_provider, jobId, names);
    }
    // The same with the raw peer as the backend.
    void listedAtPeer(const RawHttpPeer &peer, const QStringList &names, std::optional<QString> jobId = QStringLiteral("j1")) {
        backend::BackendSettings settings = backendSettings();
        // Only the base URL changes, so the peer receives the requests the backend would have.
        settings.baseUrl = peer.baseUrl();
        listed(settings, names, std::move(jobId));
    }

    // The stand-in's bytes of a file of the current job.
    QByteArray standInBytes(const GeneratedFile &file) {
        // Fetched straight from the fixture's backend with the test's token, giving the reference
        // bytes a save must match; the current job id is dereferenced, so it must be set.
        const backend::HttpAnswer answer = await(backend::downloadFile(
            backendSettings(), idToken(), *m_provider->currentJobId(), file.path(), file.filename()));
        EXPECT_EQ(answer.statusCode, 200);
        return answer.bytes;
    }

    // The failure text of a download; empty when it succeeded.
    QString outcome(int row) {
        // Any exception becomes its text through failureText, and an empty string means the
        // download completed; the row is looked up in generatedFiles at call time.
        try {
            await(m_provider->downloadFile(m_provider->generatedFiles().at(row)));
            return {};
        } catch (...) {
            return failureText(std::current_exception());
        }
    }

    std::unique_ptr<QTemporaryDir> m_home;
};

}  // namespace

// Each case generates anew, renews the home, arranges folders, downloads the first entry
// `downloads` times, and checks the recorded path, a single notification, the bytes, kept
// permissions and that the folder holds nothing else.
TEST_F(Downloads, AFileLandsInTheChosenOrDefaultFolderWholeAndTheEntryRecordsIt) {
    struct Case {
        const char *what;
        std::function<QString()> arrange;  // returns the folder the file should land in
        int downloads = 1;
        std::optional<QFileDevice::Permissions> permissions = {};  // of the saved file
    };
    const QString name = QStringLiteral("mozart_keyboard.mid");
    // Who may read and write the file it replaces, kept.
    const QFileDevice::Permissions kept = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                          QFileDevice::WriteUser | QFileDevice::ReadGroup;
    const Case cases[] = {
        {"Downloads", [&] { return inHome("Downloads"); }},
        {"Documents when the Downloads folder is not on disk",
         [&] {
             // A Downloads path that is not on disk sends the file to Documents.
             useFolders(inHome("Gone"), inHome("Documents"));
             return inHome("Documents");
         }},
        {"Documents when the system names no Downloads folder",
         [&] {
             useFolders(QString(), inHome("Documents"));
             return inHome("Documents");
         }},
        {"over an older file of that name",
         [&] {
             writeFile(QDir(inHome("Downloads")).filePath(name), kOlder);
             // Permissions are set before the download so the check can see them survive the
             // overwrite.
             QFile::setPermissions(QDir(inHome("Downloads")).filePath(name), kept);
             return inHome("Downloads");
         },
         1, kept},
        {"the same entry twice", [&] { return inHome("Downloads"); }, 2},
        // Last: a chosen folder is never unchosen.
        {"a chosen folder",
         [&] {
             QDir(m_home->path()).mkdir(QStringLiteral("Chosen"));
             choose(inHome("Chosen"));
             return inHome("Chosen");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new job per case; its first entry must be mozart_keyboard.mid, the name every expected
        // path is built from.
        await(generate());
        ASSERT_EQ(m_provider->generatedFiles().at(0).filename(), name);
        // The home is renewed after generating, so the folders the case arranges start empty.
        newHome();
        const QString folder = c.arrange();
        const QString expected = QDir::toNativeSeparators(QDir(folder).filePath(name));
        // The reference bytes come straight from the backend, before any download.
        const QByteArray bytes = standInBytes(m_provider->generatedFiles().at(0));

        for (int i = 0; i < c.downloads; ++i) {
            // Cleared on every pass, so the second download of the same entry must also notify
            // exactly once.
            m_seen.clear();
            EXPECT_EQ(outcome(0), QString());
            EXPECT_EQ(m_provider->generatedFiles().at(0).localPath(), expected);
            EXPECT_EQ(m_seen.size(), 1u) << "one notification, once the path is recorded";
            EXPECT_EQ(contentOf(expected), bytes);
            EXPECT_EQ(entriesOf(folder), QStringList{name}) << "nothing else left beside it";
            if (c.permissions) {
                EXPECT_EQ(QFile::permissions(expected), *c.permissions);
            }
        }
        // Row 1 exists because generate lists at least two files; downloading row 0 must leave its
        // localPath unset.
        EXPECT_EQ(m_provider->generatedFiles().at(1).localPath(), std::nullopt) << "the other entry is untouched";
    }
}

// Runs one failing download of "piece.mid" and checks that it leaves nothing behind.
void Downloads::expectFailure(const FailedDownload &c, const std::function<void()> &writable) {
    const QString name = QStringLiteral("piece.mid");
    SCOPED_TRACE(c.what);
    // The peer only becomes the backend when the case arranges it; otherwise the request goes to
    // the fixture's backend, which answers job_unknown with 404.
    RawHttpPeer peer;
    backend::BackendSettings settings = backendSettings();
    if (c.arrange)
        settings.baseUrl = peer.baseUrl();
    settings.downloadTimeout = c.timeout;
    listed(settings, {name}, QStringLiteral("job_unknown"));
    const QString older = QDir(inHome("Downloads")).filePath(name);
    // The older file is written before arrange, so a case can change its permissions or choose it
    // as a folder.
    if (c.olderFile)
        writeFile(older, kOlder);
    if (c.arrange)
        c.arrange(peer);
    // Logs and notifications are cleared after the setup, so the checks see only what the download
    // itself produced.
    m_lines.debug.clear();
    m_lines.console.clear();
    m_seen.clear();

    std::optional<FileSizeLimit> limit;
    // The file-size limit covers the download alone and is lifted straight after it, before
    // writable() and the checks run.
    if (c.fileSizeLimit)
        limit.emplace(*c.fileSizeLimit);
    const QString failure = outcome(0);
    limit.reset();
    // Restores the folder's permissions so the listings below and the removal of the home work.
    writable();
    EXPECT_EQ(failure, couldNotDownload(name));
    EXPECT_EQ(m_provider->generatedFiles().at(0).localPath(), std::nullopt);
    EXPECT_TRUE(m_seen.empty()) << "nothing to notify";
    // Downloads holds the older file or nothing: a failure neither removes the file there, nor
    // leaves a partial or temporary one, nor falls back into Downloads when the chosen folder is
    // gone.
    EXPECT_EQ(entriesOf(inHome("Downloads")), c.olderFile ? QStringList{name} : QStringList{});
    if (c.olderFile) {
        EXPECT_EQ(contentOf(older), kOlder);
    }
    // The home listing catches anything made beside the two folders, such as a Chosen folder
    // re-created after the case deleted it.
    EXPECT_EQ(entriesOf(m_home->path()), QStringList({"Documents", "Downloads"}));
    if (!c.logged.isEmpty()) {
        EXPECT_TRUE(TracedLines::anyContains(m_lines.debug, c.logged)) << m_lines.debug.join('\n').toStdString();
    }
}

// Each case makes a download fail at a different step: a refusal, a missing folder, a short, cut
// or compressed body, a time-out, permissions or a full disk. expectFailure then checks the same
// aftermath for all of them.
TEST_F(Downloads, AFailedDownloadLeavesNoFileAndAnOlderOneIntact) {
    const QString name = QStringLiteral("piece.mid");
    // Undoes the case of a folder that is not writable, so that the home can go.
    const auto writable = [&] {
        QFile::setPermissions(inHome("Downloads"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    const FailedDownload cases[] = {
        {"a 404 of the stand-in", {}, true,
         R"(❌ Download failed: Exception: Download failed: Exception: Download failed: 404 - {"error":"File not found"})"},
        {"the chosen folder was deleted",
         [&](RawHttpPeer &peer) {
             peer.answer(200, kMidi, "Content-Type: audio/midi\r\n");
             QDir(m_home->path()).mkdir(QStringLiteral("Chosen"));
             choose(inHome("Chosen"));
             // Removed only after being chosen, so the provider holds a folder that no longer
             // exists.
             QDir(inHome("Chosen")).removeRecursively();
         },
         false, QStringLiteral("FileSystemException: Cannot open file")},
        {"an answer shorter than its content-length",
         [](RawHttpPeer &peer) {
             // 60 bytes against a declared 100, then the connection closes; the close must not
             // pass for the end of the body.
             peer.send("HTTP/1.1 200 OK\r\nContent-Type: audio/midi\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" +
                       QByteArray(60, 'm'));
         }},
        // Whole as chunks, which win over the length: only the count of what arrived shows it short.
        {"chunks that bring less than the content-length declares",
         [](RawHttpPeer &peer) {
             // The chunk size 3c is 60 in hex, so the chunked framing completes normally with the
             // 0 chunk, and only 60 against the declared 100 reveals the loss.
             peer.send("HTTP/1.1 200 OK\r\nContent-Type: audio/midi\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n"
                       "Connection: close\r\n\r\n3c\r\n" + QByteArray(60, 'm') + "\r\n0\r\n\r\n");
         },
         true, QStringLiteral("Download incomplete: 60 of 100 bytes arrived")},
        {"a body compressed although it was asked for as stored",
         [](RawHttpPeer &peer) { peer.answer(200, kMidi, "Content-Type: audio/midi\r\nContent-Encoding: gzip\r\n"); }, true,
         QStringLiteral("the body came in the content coding gzip")},
        // Only this request is meant to time out; it gets the short limit.
        {"a trickle that outlasts the time-out",
         [](RawHttpPeer &peer) {
             // The declared 100000 bytes never arrive within the 400 ms downloadTimeout, though
             // the peer keeps sending pieces.
             peer.trickle("HTTP/1.1 200 OK\r\nContent-Type: audio/midi\r\nContent-Length: 100000\r\n\r\nMThd", 20ms);
         },
         true, QStringLiteral("Request timeout: no complete answer within 400 ms"), 400ms},
        {"the folder is not writable",
         [&](RawHttpPeer &peer) {
             peer.answer(200, kMidi, "Content-Type: audio/midi\r\n");
             const QString downloads = inHome("Downloads");
             // Write permission is dropped for everyone, so creating any file in the folder fails.
             QFile::setPermissions(downloads, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
             // Where permissions don't bind (a root user), a folder that cannot hold a file:
             // the older file itself.
             if (::access(QFile::encodeName(downloads).constData(), W_OK) == 0) {
                 writable();
                 // The older file is a regular file, so a folder path naming it cannot hold a new
                 // file either.
                 choose(QDir(downloads).filePath(name));
             }
         },
         true, QStringLiteral("FileSystemException: Cannot open file")},
        {"the older file is read-only",
         [&](RawHttpPeer &peer) {
             peer.answer(200, kMidi, "Content-Type: audio/midi\r\n");
             // The folder stays writable and only the file of that name is read-only, yet the
             // download must fail rather than replace it.
             QFile::setPermissions(QDir(inHome("Downloads")).filePath(name), QFileDevice::ReadOwner | QFileDevice::ReadUser);
         },
         true, QStringLiteral("(the file there is read-only)")},
        {"the disk fills up",
         [](RawHttpPeer &peer) { peer.answer(200, QByteArray(256 * 1024, 'm'), "Content-Type: audio/midi\r\n"); }, true,
         QStringLiteral("FileSystemException: Cannot write to file"), 10s, 4096},
    };
    // In the last case the peer serves 256 KiB (262144 bytes) against a 4096-byte file-size limit,
    // so writing fails part-way through the body.
    for (const FailedDownload &c : cases)
        expectFailure(c, writable);
}

// A chunked answer declares no length for us to check afterwards: only its framing tells a
// cut-off from the end. (Qt's own reader could take the close for the end, now and then.)
TEST_F(Downloads, AChunkedAnswerCutOffIsNotSavedAsWhole) {
    // The chunk declares 20 in hex, that is 32 bytes, but only the 16 bytes of "MThd-first-part-"
    // arrive before the close.
    const FailedDownload c{"an answer that breaks off half-way through a chunk", [](RawHttpPeer &peer) {
                               peer.send("HTTP/1.1 200 OK\r\nContent-Type: audio/midi\r\nTransfer-Encoding: chunked\r\n"
                                         "Connection: close\r\n\r\n20\r\nMThd-first-part-");
                           }};
    // No permissions were changed, so nothing needs undoing.
    expectFailure(c, [] {});
}

// Names keeping a non-empty last part after either kind of slash are saved under it; names whose
// last part is empty, "." or "..", or that hold control or direction-changing characters, are
// refused without any request; Windows-reserved forms are refused only on Windows.
TEST_F(Downloads, ANameIsCutToItsLastPartWhileTheRequestSendsItWhole) {
    struct Case {
        QString filename;
        QString savedAs;  // empty: refused, nothing asked and nothing written
    };
#ifdef Q_OS_WIN
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    // Builds a case refused on Windows and saved unchanged elsewhere.
    const auto reservedOnWindows = [&](const QString &name) { return Case{name, windows ? QString() : name}; };
    const Case cases[] = {
        {"../../x.mid", "x.mid"}, {"sub\\dir\\x.mid", "x.mid"}, {"a/b\\c/x.mid", "x.mid"}, {"plain.mid", "plain.mid"},
        {"..", ""},           {".", ""},            {"notes/", ""},       {"", ""},
        {"up\\..", ""},
        // A name that would show as another, or that breaks a line, wherever it is saved.
        {QString::fromUtf8("nul\0x.mid", 9), ""}, {"score\u202Efdp.exe", ""}, {"line\nbreak.mid", ""},
        {"tab\t.mid", ""}, {"\u2067isolated.mid", ""}, {"marked\u200F.mid", ""}, {"next\u0085line.mid", ""},
        {"para\u2029graph.mid", ""}, {"rubout\x7F.mid", ""},
        {"Bach, J. S. — Präludium 1 (BWV 846) 🎹.mid", "Bach, J. S. — Präludium 1 (BWV 846) 🎹.mid"},
        // What Windows reserves is refused there only.
        reservedOnWindows("CON.mid"), reservedOnWindows("a:b.mid"), reservedOnWindows("piece.mid."),
    };
    for (const Case &c : cases) {
        // Percent-encoded so control and direction characters print visibly, while space, dot and
        // both slashes stay readable.
        SCOPED_TRACE(c.filename.toUtf8().toPercentEncoding(" ./\\").toStdString());
        RawHttpPeer peer;
        peer.answer(200, kMidi, "Content-Type: audio/midi\r\n");
        listedAtPeer(peer, {c.filename});
        const QString failure = outcome(0);
        // A refused name fails with its full original text, sends nothing to the peer and writes
        // nothing.
        if (c.savedAs.isEmpty()) {
            EXPECT_EQ(failure, couldNotDownload(c.filename));
            EXPECT_TRUE(peer.requests().isEmpty());
            EXPECT_EQ(entriesOf(inHome("Downloads")), QStringList{});
            continue;
        }
        EXPECT_EQ(failure, QString());
        const QString saved = QDir::toNativeSeparators(QDir(inHome("Downloads")).filePath(c.savedAs));
        EXPECT_EQ(m_provider->generatedFiles().at(0).localPath(), saved);
        EXPECT_EQ(contentOf(saved), kMidi);
        EXPECT_EQ(entriesOf(m_home->path()), QStringList({"Documents", "Downloads"})) << "nothing beside the folder";
        ASSERT_EQ(peer.requests().size(), 1);
        // The request carries the whole original name, encoded, as the last query parameter: the
        // cut applies only to the saved file's name.
        EXPECT_TRUE(peer.requests()[0].requestLine().contains("&filename=" + backend::encodeQueryComponent(c.filename) +
                                                               " HTTP/1.1"))
            << peer.requests()[0].requestLine().toStdString();
    }
}

// A link in the folder under the file's name is an entry of the folder like any other: a
// download replaces the link itself, and whatever it points to, anywhere, stays as it was.
TEST_F(Downloads, ALinkUnderTheNameIsReplacedAndWhatItPointsToIsLeftAlone) {
    const QString name = QStringLiteral("piece.mid");
    struct Case {
        const char *what;
        const char *target;  // beside the Downloads folder
        enum { File, Folder, Nothing } there;
        int status = 200;
    };
    // The last case is refused with 404, so the link must survive as it was.
    const Case cases[] = {
        {"a link to a file outside", "outside.mid", Case::File},
        {"a link to nothing yet", "made-outside.mid", Case::Nothing},
        {"a link to a folder outside", "Music", Case::Folder},
        {"a link to a file outside, and the download refused", "outside.mid", Case::File, 404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpPeer peer;
        peer.answer(c.status, kMidi, "Content-Type: audio/midi\r\n");
        listedAtPeer(peer, {name});
        // Targets lie in the home beside Downloads, outside the folder the download writes into.
        const QString target = m_home->filePath(QLatin1String(c.target));
        if (c.there == Case::File)
            writeFile(target, kOlder);
        if (c.there == Case::Folder) {
            ASSERT_TRUE(QDir(m_home->path()).mkdir(QLatin1String(c.target)));
        }
        const QString entry = QDir(inHome("Downloads")).filePath(name);
        // The link takes the file's name in Downloads; the case is meaningless if the link cannot
        // be made.
        ASSERT_TRUE(QFile::link(target, entry));

        const QString failure = outcome(0);
        const QFileInfo saved(entry);
        // A served file turns the entry into a regular file holding kMidi; a refusal leaves the
        // link pointing at the same target.
        if (c.status == 200) {
            EXPECT_EQ(failure, QString());
            EXPECT_FALSE(saved.isSymLink()) << "the link was written through";
            EXPECT_EQ(contentOf(entry), kMidi);
        } else {
            EXPECT_EQ(failure, couldNotDownload(name));
            EXPECT_EQ(saved.symLinkTarget(), target) << "the link is gone";
        }
        EXPECT_EQ(entriesOf(inHome("Downloads")), QStringList{name}) << "nothing else left beside it";
        // In every case the target is untouched: the outside file keeps kOlder, the outside folder
        // stays empty, and a dangling link's target is never created.
        switch (c.there) {
        case Case::File:
            EXPECT_EQ(contentOf(target), kOlder);
            break;
        case Case::Folder:
            EXPECT_EQ(entriesOf(target), QStringList{});
            break;
        case Case::Nothing:
            EXPECT_FALSE(QFileInfo::exists(target)) << "a file was made outside the folder";
            break;
        }
        // The home holds Documents and Downloads plus the target when the case made one, so 3
        // entries, or 2 for the dangling link.
        EXPECT_EQ(entriesOf(m_home->path()).size(), c.there == Case::Nothing ? 2 : 3) << "something else outside the folder";
    }
}

// With no job id the download returns normally having only logged one line: no request, no path
// recorded, no notification and no file.
TEST_F(Downloads, WithoutAJobIdNothingIsAskedAndTheCallerSeesSuccess) {
    RawHttpPeer peer;
    listedAtPeer(peer, {QStringLiteral("piece.mid")}, std::nullopt);
    m_lines.debug.clear();
    EXPECT_EQ(outcome(0), QString());
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_EQ(m_provider->generatedFiles().at(0).localPath(), std::nullopt);
    EXPECT_TRUE(m_seen.empty());
    EXPECT_EQ(m_lines.debug, QStringList{QStringLiteral("❌ No job ID available for download")});
    EXPECT_EQ(entriesOf(inHome("Downloads")), QStringList{});
}

// Row 0 twice and row 1 once are downloaded while the backend holds all three requests; after
// their release each file holds its own bytes and each entry records its own path.
TEST_F(Downloads, DownloadsAtOnceEachWriteTheirOwnFileAndMarkTheirOwnEntry) {
    await(generate());
    const QList<GeneratedFile> files = m_provider->generatedFiles();
    ASSERT_EQ(files.size(), 2);
    const QByteArray midi = standInBytes(files[0]);
    const QByteArray notes = standInBytes(files[1]);

    // All three are under way before any of them is answered; the same entry twice among them.
    server().setFault("downloadFile", held());
    // The tasks are started, not awaited, so all three requests reach the backend before any is
    // answered.
    std::vector<QCoro::Task<>> running;
    for (int row : {0, 1, 0})
        running.push_back(m_provider->downloadFile(files[row]));
    // Waits until the backend holds exactly three requests; only then are they released together.
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 3; }));
    server().clearFault("downloadFile");
    server().releaseHeld();
    for (QCoro::Task<> &task : running)
        await(std::move(task));

    const QString folder = inHome("Downloads");
    // Both downloads of row 0 end in one file, with no second copy or temporary file beside it.
    EXPECT_EQ(entriesOf(folder), QStringList({files[0].filename(), files[1].filename()}));
    EXPECT_EQ(contentOf(QDir(folder).filePath(files[0].filename())), midi);
    EXPECT_EQ(contentOf(QDir(folder).filePath(files[1].filename())), notes);
    EXPECT_EQ(m_provider->generatedFiles()[0].localPath(), QDir::toNativeSeparators(QDir(folder).filePath(files[0].filename())));
    EXPECT_EQ(m_provider->generatedFiles()[1].localPath(), QDir::toNativeSeparators(QDir(folder).filePath(files[1].filename())));
}

// Twenty downloads start together against one peer; each body spells out its own name, so any
// mixing of pieces between files shows in the saved bytes.
TEST_F(Downloads, TwentyDownloadsAtOnceEachSaveTheirOwnBytesWhole) {
    // Each file's bytes are its own, and long enough to arrive in many pieces that interleave.
    const auto bytesOf = [](const QString &name) {
        QByteArray bytes;
        // Repeats "name:i " until at least 200 KiB (204800 bytes), e.g. "piece_01.mid:0
        // piece_01.mid:1 ...".
        for (int i = 0; bytes.size() < 200 * 1024; ++i)
            bytes += name.toUtf8() + ':' + QByteArray::number(i) + ' ';
        return bytes;
    };
    RawHttpPeer peer;
    peer.answerWith(
        [&](const RawHttpPeer::Request &request) {
            // The capture runs to the next & or space, which ends the query in the request line;
            // these names need no encoding, so it equals the name.
            static const QRegularExpression filename(QStringLiteral("[?&]filename=([^& ]+)"));
            return bytesOf(filename.match(QString::fromUtf8(request.requestLine())).captured(1));
        },
        "Content-Type: audio/midi\r\n");
    QStringList names;
    for (int i = 1; i <= 20; ++i)
        names << QStringLiteral("piece_%1.mid").arg(i, 2, 10, QLatin1Char('0'));
    listedAtPeer(peer, names);

    std::vector<QCoro::Task<>> running;
    for (const GeneratedFile &file : m_provider->generatedFiles())
        running.push_back(m_provider->downloadFile(file));
    for (QCoro::Task<> &task : running)
        await(std::move(task));

    const QDir folder(inHome("Downloads"));
    EXPECT_EQ(peer.requests().size(), names.size());
    EXPECT_EQ(entriesOf(folder.path()), names) << "no temporary file left beside them";
    EXPECT_EQ(m_seen.size(), std::size_t(names.size()));
    for (const GeneratedFile &file : m_provider->generatedFiles()) {
        SCOPED_TRACE(file.filename().toStdString());
        const QString saved = QDir::toNativeSeparators(folder.filePath(file.filename()));
        EXPECT_EQ(file.localPath(), saved);
        // EXPECT_TRUE over == keeps gtest from printing two 200 KiB bodies when they differ.
        EXPECT_TRUE(contentOf(saved) == bytesOf(file.filename())) << "not byte for byte what was served";
    }
}

// A download for the first job's entry is held while a second generation replaces the list with an
// entry of the same name; once released, the file is still saved, but no entry of the new list
// gets a path.
TEST_F(Downloads, ADownloadThatEndsAfterANewJobMarksNoEntryOfIt) {
    await(generate());
    const GeneratedFile first = m_provider->generatedFiles().at(0);
    server().setFault("downloadFile", held());
    QCoro::Task<> download = m_provider->downloadFile(first);
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));

    await(generate());  // a new list, with an entry of the same name
    ASSERT_EQ(m_provider->generatedFiles().at(0).filename(), first.filename());
    server().clearFault("downloadFile");
    server().releaseHeld();
    await(std::move(download));

    EXPECT_EQ(entriesOf(inHome("Downloads")), QStringList{first.filename()}) << "the older job's file is saved";
    for (const GeneratedFile &file : m_provider->generatedFiles())
        EXPECT_EQ(file.localPath(), std::nullopt) << file.filename().toStdString();
}

// One successful and one refused download, each checked line by line on the console and debug
// traces, then the id token is checked against every line.
TEST_F(Downloads, EachStepIsTracedInOrderWithoutTheToken) {
    await(generate());
    const GeneratedFile file = m_provider->generatedFiles().at(0);
    const QString id = *m_provider->currentJobId();
    const QString saved = QDir::toNativeSeparators(QDir(inHome("Downloads")).filePath(file.filename()));
    const QString size = QString::number(file.size());
    // The expected URL comes from the backend's own builder, given the same job id, path and name.
    const QString url = QString::fromUtf8(
        backend::downloadFileUrl(backendSettings(), id, file.path(), file.filename()).toEncoded());
    const QStringList opening = {
        "🔥 SECURE BACKEND DOWNLOAD:",
        "   Job ID: " + id,
        "   File path: " + file.path(),
        "   Filename: " + file.filename(),
        "📥 DOWNLOADING: " + file.filename(),
        "   📁 Target directory: " + inHome("Downloads"),
        "🔥 Requesting download from secure backend...",
        "   🌐 Download URL: " + url,
        "📊 Download response:",
    };
    const QStringList debugOpening = {
        "💾 Desktop download: " + file.filename(),
        "🔍 Job: " + id + ", Path: " + file.path(),
        "[Cantorveil] SECURE BACKEND DOWNLOAD: " + file.filename(),
    };

    m_lines.debug.clear();
    m_lines.console.clear();
    EXPECT_EQ(outcome(0), QString());
    expectTrace(m_lines.console, opening + QStringList{"   Status code: 200", "   Content length: " + size,
                                                       "   ✅ File saved: " + saved + " (" + size + " bytes)",
                                                       "   ✅ DOWNLOADED SECURELY: " + saved});
    expectTrace(m_lines.debug, debugOpening);

    const QString body = R"({"error":"File not found"})";
    const QString inner = "Exception: Download failed: 404 - " + body;
    // The 404 body is 26 bytes, the content length the trace must show.
    server().setFault("downloadFile", answer(404, body.toStdString()));
    m_lines.debug.clear();
    m_lines.console.clear();
    EXPECT_EQ(outcome(0), couldNotDownload(file.filename()));
    expectTrace(m_lines.console, opening + QStringList{"   Status code: 404", "   Content length: " + QString::number(body.size()),
                                                       "   ❌ Secure backend download error: " + inner,
                                                       "   ❌ DOWNLOAD FAILED: " + inner});
    expectTrace(m_lines.debug, debugOpening + QStringList{"[Cantorveil] SECURE DOWNLOAD FAILED: " + inner,
                                                          "❌ Download failed: Exception: Download failed: " + inner});
    // A later failed download leaves the earlier recorded path and saved file in place.
    EXPECT_EQ(m_provider->generatedFiles().at(0).localPath(), saved) << "the earlier download still counts";
    EXPECT_EQ(contentOf(saved).size(), file.size());

    const QString token = idToken();
    // The token must appear in no line of either trace.
    EXPECT_FALSE(TracedLines::anyContains(m_lines.debug + m_lines.console, token));
}

// A refusal is told by its status and the first 64 KiB of its body, however much more it
// brings; a character the cut splits is left out rather than failing the text.
TEST_F(Downloads, ALongRefusalIsToldByItsFirst64KiB) {
    const QString name = QStringLiteral("piece.mid");
    const QByteArray tail = "é€";  // two and three bytes: the cut falls inside one of them
    QByteArray body = "{\"error\":\"";
    // The body grows by 5-byte pairs to at least 100 KiB, past the cap on a refusal's body.
    while (body.size() < 100 * 1024)
        body += tail;
    body += "\"}";
    // The expected text is the capped prefix decoded, with the replacement character for the split
    // sequence removed.
    const QString kept = QString::fromUtf8(body.left(backend::kMaxDownloadRefusalBytes)).remove(QChar::ReplacementCharacter);
    // Fewer bytes than the cap survive, which proves the cut does fall inside a character.
    ASSERT_LT(kept.toUtf8().size(), backend::kMaxDownloadRefusalBytes) << "the cut splits no character";
    const struct {
        const char *what;
        QByteArray head;
    } cases[] = {
        {"a declared length", "HTTP/1.1 500 X\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n"},
        {"to the close, which never comes", "HTTP/1.1 500 X\r\nContent-Type: application/json\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpPeer peer;
        peer.sendAndHold(c.head + body);  // the connection stays open: nothing waits for the rest
        listedAtPeer(peer, {name});
        m_lines.console.clear();
        EXPECT_EQ(outcome(0), couldNotDownload(name));
        const QString inner = "Exception: Download failed: 500 - " + kept;
        // Without Content-Length the trace shows "unknown".
        const QString length = c.head.contains("Content-Length") ? QString::number(body.size()) : QStringLiteral("unknown");
        // Only the lines from the response on are compared; the earlier ones hold the URL.
        const qsizetype response = m_lines.console.indexOf(QStringLiteral("📊 Download response:"));
        ASSERT_GE(response, 0) << m_lines.console.join('\n').left(2000).toStdString();
        EXPECT_EQ(m_lines.console.mid(response),
                  QStringList({"📊 Download response:", "   Status code: 500", "   Content length: " + length,
                               "   ❌ Secure backend download error: " + inner, "   ❌ DOWNLOAD FAILED: " + inner}));
        EXPECT_TRUE(m_lines.debug.contains("❌ Download failed: Exception: Download failed: " + inner));
        EXPECT_EQ(entriesOf(inHome("Downloads")), QStringList{});
    }
}

// The cases run in order on one provider, each starting from the folder the previous one left, so
// a cancel, a throwing picker or no picker at all must keep the folder unchanged.
TEST_F(Downloads, TheFolderPickerSetsTheFolderOnlyWhenOneIsPicked) {
    struct Case {
        const char *what;
        MusicGenerationProvider::FolderPicker picker;
        std::optional<QString> folder;  // what downloadDirectory holds afterwards
        bool notifies;
        QStringList debug;
    };
    const Case cases[] = {
        {"a folder", [] { return std::optional<QString>("/music/out"); }, "/music/out", true,
         {"📁 Download directory set to: /music/out"}},
        {"cancelled", [] { return std::optional<QString>(); }, "/music/out", false, {}},
        {"failing", []() -> std::optional<QString> { throw AppException("the portal went away"); }, "/music/out", false,
         {"❌ Error selecting directory: Exception: the portal went away"}},
        {"another folder", [] { return std::optional<QString>("/music/other"); }, "/music/other", true,
         {"📁 Download directory set to: /music/other"}},
        {"no picker at all", {}, "/music/other", false,
         {"❌ Error selecting directory: Exception: No folder picker available"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_provider->setFolderPicker(c.picker);
        m_seen.clear();
        m_lines.debug.clear();
        // A throwing or missing picker is logged, not rethrown: this await returns normally in
        // every case.
        await(m_provider->selectDownloadDirectory());
        EXPECT_EQ(m_provider->downloadDirectory(), c.folder);
        // Only a picked folder notifies.
        EXPECT_EQ(m_seen.size(), c.notifies ? 1u : 0u);
        EXPECT_EQ(m_lines.debug, c.debug);
    }
}

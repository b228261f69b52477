// The secret scan that every test executable runs at its end.

#include "support/secret_scan.h"
#include "support/written_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>

namespace {

using tremolark::testing::SecretScan;

// The environment variable that tells a child process which of the two child tests to run; without
// it, both child tests skip.
constexpr char kChildVariable[] = "TREMOLARK_SECRET_SCAN_CHILD";
// Each secret is a distinct string, so its occurrences in the child's output can be counted one by
// one.
constexpr char kPrintedToken[] = "child-id-token-5e0b8c1d9a";
constexpr char kPrintedPassword[] = "child-password-77f2c4";
constexpr char kKeptSecret[] = "child-kept-secret-31aa09";
constexpr char kDeletedToken[] = "child-deleted-token-c40f2a";
constexpr char kReplacedPassword[] = "child-replaced-password-9e13b7";
constexpr char kLeftRefreshToken[] = "child-left-refresh-token-55d0e1";

// Starts this same test executable again, with a filter that selects one child test and the mode
// in its environment.
QProcess::ProcessState runChild(QProcess &child, const char *mode, const char *test) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QString::fromLatin1(mode));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(test)});
    // After 20 seconds the state is still Running, and the caller's ASSERT on NotRunning fails
    // instead of reading the output of a child that has not finished.
    child.waitForFinished(20000);
    return child.state();
}

// QSaveFile writes to a temporary file and puts it in place at commit, so each call replaces the
// whole file. ASSERT failures here end only this helper, but they are still recorded for the test.
void writeFile(const QString &path, const QByteArray &content) {
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    ASSERT_TRUE(file.commit());
}

// Runs only as the child of the test below: one secret on stdout, one written straight to
// file descriptor 2, one kept to itself.
TEST(SecretScanChild, PrintsSecrets) {
    if (qEnvironmentVariable(kChildVariable) != QLatin1String("print"))
        GTEST_SKIP() << "runs as a child process of SecretScanTest";
    // Registered with a kind, which is all the report may name; the secret itself must not appear
    // in the report.
    SecretScan::addSecret(kPrintedToken, "ID token");
    SecretScan::addSecret(kPrintedPassword, "password");
    // Registered but never printed, so the report must not mention a refresh token.
    SecretScan::addSecret(kKeptSecret, "refresh token");
    std::cout << "token " << kPrintedToken << std::endl;
    const std::string line = std::string("password ") + kPrintedPassword + "\n";
    // Written straight to the descriptor, past the standard streams, yet the test below expects it
    // reported like the stdout line.
    ASSERT_EQ(::write(STDERR_FILENO, line.data(), line.size()), ssize_t(line.size()));
}

// Runs only as the child of the test below: a secret in a file that is deleted again, one in
// a file that another write replaces, one in a file left behind; none of them printed.
TEST(SecretScanChild, WritesSecrets) {
    if (qEnvironmentVariable(kChildVariable) != QLatin1String("write"))
        GTEST_SKIP() << "runs as a child process of SecretScanTest";
    SecretScan::addSecret(kDeletedToken, "ID token");
    SecretScan::addSecret(kReplacedPassword, "password");
    SecretScan::addSecret(kLeftRefreshToken, "refresh token");
    {
        // The folder is deleted with everything in it when this block ends, so session.json no
        // longer exists by the time the run finishes.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        writeFile(folder.filePath(QStringLiteral("session.json")), QByteArray("{\"idToken\":\"") + kDeletedToken + "\"}");
    }
    const QString settings = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("settings.ini"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    // The second write replaces the first, so at the end the file on disk no longer holds the
    // password, yet the test below expects it reported.
    writeFile(settings, QByteArray("password=") + kReplacedPassword);
    writeFile(settings, "password=");
    // Left behind in the home folder, which the next test shows lies inside the run's own folder.
    writeFile(QDir::home().filePath(QStringLiteral("left.txt")), kLeftRefreshToken);
}

TEST(SecretScanTest, TheRunsFilesLieInAFolderOfItsOwn) {
    // Every standard writable folder must lie inside the run's root; the '/' keeps a sibling
    // folder whose name only starts with the root from passing.
    const QString root = QString::fromStdString(tremolark::testing::WrittenFiles::root());
    ASSERT_FALSE(root.isEmpty());
    for (const QString &folder : {QDir::tempPath(), QDir::homePath(),
                                  QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::CacheLocation)})
        EXPECT_TRUE(folder.startsWith(root + QLatin1Char('/'))) << folder.toStdString();
}

TEST(SecretScanTest, SecretsInFilesFailTheRunEvenWhenTheFilesAreGone) {
    QProcess child;
    ASSERT_EQ(runChild(child, "write", "SecretScanChild.WritesSecrets"), QProcess::NotRunning);
    // Both streams are searched as one, since a report or a leak on either counts.
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();

    // A reported secret fails the child's run even though its test body passed.
    EXPECT_NE(child.exitCode(), 0);
    // The report names the files and the kind of secret, never the secret itself.
    for (const char *secret : {kDeletedToken, kReplacedPassword, kLeftRefreshToken})
        EXPECT_FALSE(output.contains(secret));
    // Only the part of the path from "-session.json" on is checked; the text before it is not.
    EXPECT_TRUE(output.contains("-session.json that this run wrote holds a secret (ID token)")) << output.toStdString();
    EXPECT_TRUE(output.contains("-settings.ini that this run wrote holds a secret (password)")) << output.toStdString();
    EXPECT_TRUE(output.contains("Secret scan: the file home/left.txt that this run wrote holds a secret (refresh token)"))
        << output.toStdString();
    // The child's folder went with it.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("tremolark-test-*")}, QDir::Dirs).isEmpty());
}

TEST(SecretScanTest, PrintedSecretsFailTheRunAndAreNotRepeated) {
    QProcess child;
    ASSERT_EQ(runChild(child, "print", "SecretScanChild.PrintsSecrets"), QProcess::NotRunning);
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();

    EXPECT_NE(child.exitCode(), 0);
    // Output still passes through, and the report names kinds, never the secrets.
    EXPECT_EQ(output.count(kPrintedToken), 1);
    EXPECT_EQ(output.count(kPrintedPassword), 1);
    // A secret that was only registered appears nowhere in the output.
    EXPECT_EQ(output.count(kKeptSecret), 0);
    EXPECT_TRUE(output.contains("Secret scan: the output holds 1 occurrence(s) of a secret (ID token)"));
    EXPECT_TRUE(output.contains("Secret scan: the output holds 1 occurrence(s) of a secret (password)"));
    // Only printed secrets are reported, so no line names the kept secret's kind.
    EXPECT_FALSE(output.contains("(refresh token)"));
}

}  // namespace

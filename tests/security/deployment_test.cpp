// Deployment settings that would send credentials in the clear to another machine stop the
// configuration, before anything is built with them.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Result of one configure run: ok is true only when cmake exited normally with code 0, and output
// holds everything cmake printed.
struct Configured {
    bool ok = false;
    QString output;
};

// Configures a project that holds nothing but the deployment settings, with one -D setting.
Configured configureWith(const QString &setting) {
    QTemporaryDir folder;
    EXPECT_TRUE(folder.isValid());
    QFile project(folder.filePath(QStringLiteral("CMakeLists.txt")));
    EXPECT_TRUE(project.open(QIODevice::WriteOnly));
    // The project declares no languages (NONE), so configuring needs no compiler and only the
    // included Deployment.cmake can fail it; the source-directory macro is a string literal joined
    // to the neighbouring literals.
    project.write("cmake_minimum_required(VERSION 3.25)\nproject(deployment_check NONE)\ninclude(\"" TREMOLARK_TEST_SOURCE_DIR
                  "/cmake/Deployment.cmake\")\n");
    project.close();
    QProcess cmake;
    // Merging the channels means the refusal text is found whether cmake prints it on stdout or
    // stderr.
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    // "-D" is put in front of the setting, so "TREMOLARK_AUTH_EMULATOR_HOST=localhost:9099"
    // becomes one "-DTREMOLARK_AUTH_EMULATOR_HOST=localhost:9099" argument; the build tree sits
    // inside the temporary folder, which is removed when the function returns.
    cmake.start(QStringLiteral(TREMOLARK_TEST_CMAKE), {"-S", folder.path(), "-B", folder.filePath(QStringLiteral("build")),
                                                       "-G", "Ninja", "-D" + setting});
    EXPECT_TRUE(cmake.waitForFinished(60000));
    return {cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0, QString::fromUtf8(cmake.readAll())};
}

TEST(Deployment, PlainHttpIsAcceptedForLoopbackOnly) {
    const struct {
        const char *setting;
        const char *refusal;  // nullptr: the configuration goes through
    } cases[] = {
        {"TREMOLARK_BACKEND_BASE_URL=http://203.0.113.7", "uses plain http:// for a host that is not loopback"},
        {"TREMOLARK_BACKEND_BASE_URL=http://functions.example.com:8080/api", "uses plain http:// for a host that is not loopback"},
        {"TREMOLARK_BACKEND_BASE_URL=http://127.0.0.1.example.com", "uses plain http:// for a host that is not loopback"},
        {"TREMOLARK_BACKEND_BASE_URL=http://localhost.example.com:9400", "uses plain http:// for a host that is not loopback"},
        {"TREMOLARK_BACKEND_BASE_URL=ftp://functions.example.com", "must be an https:// address"},
        {"TREMOLARK_AUTH_EMULATOR_HOST=192.0.2.10:9099", "must be a loopback host"},
        {"TREMOLARK_FIRESTORE_EMULATOR_HOST=emulators.example.com:8080", "must be a loopback host"},
        {"TREMOLARK_BACKEND_BASE_URL=https://functions.example.com", nullptr},
        {"TREMOLARK_BACKEND_BASE_URL=http://127.0.0.2:9400", nullptr},
        {"TREMOLARK_BACKEND_BASE_URL=http://[::1]:9400", nullptr},
        {"TREMOLARK_AUTH_EMULATOR_HOST=localhost:9099", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        const Configured configured = configureWith(QString::fromLatin1(c.setting));
        if (c.refusal) {
            EXPECT_FALSE(configured.ok);
            // CMake wraps its messages.
            EXPECT_TRUE(configured.output.simplified().contains(QString::fromLatin1(c.refusal))) << configured.output.toStdString();
        } else {
            // Accepted settings must configure cleanly; cmake's output is printed if they don't.
            EXPECT_TRUE(configured.ok) << configured.output.toStdString();
        }
    }
}

}  // namespace

// Renders the application's screens to PNG files, for people to look at. Run it under a
// real X server (scripts/screenshots starts Xvfb) so that the system fonts are used.
#include "providers/auth_provider.h"
#include "screens/app_initializer.h"
#include "screens/splash_screen.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "widgets/notice_area.h"

#include "devserver/dev_server.h"

#include <firebase/app.h>
#include <firebase/credential_store.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

using namespace std::chrono_literals;
using tremolark::NoticeColor;
using tremolark::TremolarkApp;

namespace {

QString g_directory;

void save(QWidget &window, const QString &name) {
    window.resize(1280, 920);
    window.show();
    QTest::qWait(400);  // let animations and queued shows settle
    const QString path = QDir(g_directory).filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

bool waitForRoute(TremolarkApp &root, tremolark::Route route) {
    return QTest::qWaitFor([&] { return root.router()->currentRoute() == route; }, 8000);
}

void click(QWidget &root, const char *name) {
    if (auto *button = root.findChild<QPushButton *>(QString::fromLatin1(name)))
        QTest::mouseClick(button, Qt::LeftButton);
}

void type(QWidget &root, const char *name, const QString &text) {
    if (auto *field = root.findChild<QLineEdit *>(QString::fromLatin1(name))) {
        field->clear();
        QTest::keyClicks(field, text);
    }
}

// The screens of the signed-out and signed-in user, against the stand-in services.
void accountScreens() {
    devserver::Options options;
    options.log = [](const std::string &) {};
    devserver::DevServer server(options);
    server.start();
    devserver::Account account;
    account.uid = "uid-ada";
    account.email = "ada@example.com";
    account.passwordHash = devserver::Store::hashPassword("correct-horse");
    account.emailVerified = true;
    server.store().putAccount(account);

    firebase::ServiceSettings settings;
    settings.authEmulatorHost = QString::fromStdString(server.hostPort());
    settings.firestoreEmulatorHost = QString::fromStdString(server.hostPort());
    settings.credentialStore = std::make_shared<firebase::MemoryCredentialStore>();
    QCoro::waitFor(firebase::App::initializeApp({QStringLiteral("stand-in-key"), QStringLiteral("1:1:web:1"), QStringLiteral("1"),
                                                 QStringLiteral("demo-tremolark"), QString()},
                                                settings));
    tremolark::AuthTimings timings;
    timings.retryDelay = 10ms;
    tremolark::backend::BackendSettings backend;
    backend.baseUrl = QString::fromStdString(server.baseUrl());
    {
        TremolarkApp root(TremolarkApp::ServiceFactories{
            [&] { return std::make_unique<tremolark::AuthProvider>(timings, backend); }, {}});
        if (!waitForRoute(root, tremolark::Route::Login))
            std::fprintf(stderr, "the sign-in screen did not come up\n");
        save(root, QStringLiteral("login"));

        type(root, "emailField", QStringLiteral("ada@example.com"));
        type(root, "passwordField", QStringLiteral("not-the-one"));
        click(root, "signInButton");
        (void)QTest::qWaitFor([&] { return root.findChild<QWidget *>(QStringLiteral("errorBox"))->isVisible(); }, 8000);
        save(root, QStringLiteral("login-error"));

        type(root, "passwordField", QStringLiteral("correct-horse"));
        click(root, "signInButton");
        if (!waitForRoute(root, tremolark::Route::Main))
            std::fprintf(stderr, "the main screen did not come up\n");
        save(root, QStringLiteral("main"));
    }
    firebase::App::deleteDefault();
    server.stop();
}

}  // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    g_directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_directory);
    tremolark::AppTheme::applyToApplication();

    {
        // No default Firebase app: the router's error placeholder.
        TremolarkApp root;
        save(root, QStringLiteral("error-placeholder"));
    }
    {
        QWidget frame;
        auto *layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new tremolark::SplashScreen);
        auto *notices = new tremolark::NoticeArea(&frame);
        save(frame, QStringLiteral("splash"));

        notices->showNotice({QStringLiteral("Deleting account..."), NoticeColor::Neutral, 30s, true});
        save(frame, QStringLiteral("notice-progress"));
        notices->removeAll();
        notices->showNotice({QStringLiteral("📧 Verification email sent to ada@example.com! Check spam folder."),
                             NoticeColor::Success, 30s});
        save(frame, QStringLiteral("notice-success"));
        notices->removeAll();
        notices->showNotice({QStringLiteral("❌ Failed to resend email: Exception: No userId available to resend verification"),
                             NoticeColor::Failure, 30s});
        save(frame, QStringLiteral("notice-failure"));
    }
    accountScreens();
    return 0;
}

// Two accounts on one machine, signed in and out in turn through the screens: neither gets in
// on the other's verification, and neither sees the other's job, files or folder.

#include "account_menu_driver.h"
#include "root_harness.h"

#include "providers/music_generation_provider.h"
#include "screens/main_app_screen.h"
#include "widgets/overlay_dialog.h"
#include "widgets/results_pane.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using tremolark::LoginScreen;
using tremolark::MainAppScreen;
using tremolark::MusicGenerationProvider;
using tremolark::OverlayDialog;
using tremolark::testing::waitUntil;

class TwoAccounts : public RootHarness {
protected:
    void TearDown() override {
        root.reset();
        // Request clients go with deleteLater; their connections would hold the stand-in's stop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RootHarness::TearDown();
    }

    // The root as the program makes it, with a generation service on short timings.
    void startRoot() {
        root = std::make_unique<tremolark::TremolarkApp>(tremolark::TremolarkApp::ServiceFactories{
            [this] { return std::make_unique<tremolark::AuthProvider>(fastTimings(), backendSettings()); },
            [this] {
                return std::make_unique<MusicGenerationProvider>(backendSettings(),
                                                                 tremolark::GenerationTimings{20ms, 20s});
            }});
        root->resize(1280, 800);
        root->show();
        ASSERT_NE(waitFor<LoginScreen>(*root), nullptr);
    }

    // Types the address and the password into the sign-in screen and presses "Sign In".
    void signInThroughTheScreen(const std::string &email) {
        LoginScreen *login = waitFor<LoginScreen>(*root);
        ASSERT_NE(login, nullptr);
        auto *emailField = login->findChild<QLineEdit *>(QStringLiteral("emailField"));
        auto *passwordField = login->findChild<QLineEdit *>(QStringLiteral("passwordField"));
        auto *signIn = login->findChild<QPushButton *>(QStringLiteral("authButton"));
        ASSERT_TRUE(emailField && passwordField && signIn);
        emailField->clear();
        QTest::keyClicks(emailField, QString::fromStdString(email));
        passwordField->clear();
        QTest::keyClicks(passwordField, QString::fromLatin1(kPassword));
        ASSERT_EQ(signIn->text(), QStringLiteral("Sign In"));
        QTest::mouseClick(signIn, Qt::LeftButton);
    }

    // Signs in through the screen and returns the generation screen once the sign-in is over
    // (the router may show it earlier, as soon as an auth-state event finds Firebase's flag).
    MainAppScreen *signInAndWait(const std::string &email) {
        const QString over = QStringLiteral("🔄 AuthProvider: User reloaded after verification");
        const int before = log.count(over);
        signInThroughTheScreen(email);
        EXPECT_TRUE(waitUntil([&] { return log.count(over) > before; })) << email << " did not get in";
        return shown<MainAppScreen>(*root);
    }

    void signOutThroughTheMenu() {
        MainAppScreen *main = shown<MainAppScreen>(*root);
        ASSERT_NE(main, nullptr);
        ASSERT_NO_FATAL_FAILURE(account_menu::chooseOn(main, QStringLiteral("signOutEntry")));
        ASSERT_NE(waitFor<LoginScreen>(*root), nullptr);
    }

    // "Generate Music", confirmed; returns once the job request has gone out.
    void startJob() {
        const std::size_t before = server().backend().jobRequestBodies().size();
        OverlayDialog::setNextAnswer(1);
        QTest::mouseClick(find<QPushButton>(QStringLiteral("actionButton")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return server().backend().jobRequestBodies().size() > before; }));
    }

    template <typename T = QWidget>
    T *find(const QString &name) const {
        T *found = root->topScreen()->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << "no " << name.toStdString();
        return found;
    }
    bool showing(const QString &name) const {
        const QWidget *widget = root->topScreen()->findChild<QWidget *>(name);
        return widget && widget->isVisible();
    }

    // What the generation screen shows of the user before: nothing at all.
    void expectNothingOfTheOtherAccount() {
        MusicGenerationProvider &generation = root->musicGenerationProvider();
        EXPECT_TRUE(generation.generatedFiles().isEmpty());
        EXPECT_FALSE(generation.downloadDirectory().has_value());
        EXPECT_FALSE(generation.isGenerating());
        EXPECT_FALSE(generation.currentJobId().has_value());
        EXPECT_TRUE(generation.statusMessage().isEmpty()) << generation.statusMessage().toStdString();
        EXPECT_TRUE(showing(QStringLiteral("emptyResultsView")));
        EXPECT_FALSE(showing(QStringLiteral("generatedFilesList")));
        EXPECT_FALSE(showing(QStringLiteral("generationProgressView")));
        EXPECT_EQ(find<tremolark::ElidedLabel>(QStringLiteral("downloadFolderText"))->text(),
                  QStringLiteral("Downloads folder (default)"));
        EXPECT_EQ(find<QPushButton>(QStringLiteral("actionButton"))->text(), QStringLiteral("Generate Music"));
    }

    std::unique_ptr<tremolark::TremolarkApp> root;
};

// A verified sign-in skips the check of the auth-state events that follow it for a while;
// that must not let in the next account to sign in on this machine.
TEST_F(TwoAccounts, AnUnverifiedAccountAfterAVerifiedOneStaysOutWhileItsCheckRuns) {
    addAccount("vera@example.com", true);
    addAccount("ned@example.com", false);
    ASSERT_NO_FATAL_FAILURE(startRoot());
    ASSERT_NE(signInAndWait("vera@example.com"), nullptr);
    ASSERT_NO_FATAL_FAILURE(signOutThroughTheMenu());
    ASSERT_TRUE(waitUntil([] { return tremolark::AuthProviderTestAccess::checksRunning() == 0; }));
    log.developer.clear();

    // Every read of the checks of Ned's e-mail waits.
    server().setFault("documents:get", held());
    ASSERT_NO_FATAL_FAILURE(signInThroughTheScreen("ned@example.com"));
    // The sign-in's own check waits for its read, and the listener has decided on Ned's event:
    // either it skipped the check, or its check waits too.
    ASSERT_TRUE(waitUntil([&] {
        return log.containsPart(QStringLiteral("🔄 AuthProvider: Auth state changed: ned@example.com")) &&
               (server().waitingRequests() == 2 ||
                (server().waitingRequests() == 1 && log.containsPart(QStringLiteral("⏳ AuthProvider: Skipping"))));
    }));
    EXPECT_FALSE(log.containsPart(QStringLiteral("⏳ AuthProvider: Skipping verification check")));
    EXPECT_NE(shown<LoginScreen>(*root), nullptr);
    EXPECT_TRUE(root->authProvider().user().has_value()) << "signed in at Firebase while the checks run";

    server().clearFault("documents:get");
    server().releaseHeld();
    ASSERT_TRUE(waitUntil(
        [&] { return log.containsPart(QStringLiteral("❌ AuthProvider: Sign in failed: Exception: Email not verified")); }));
    ASSERT_TRUE(waitUntil([] { return tremolark::AuthProviderTestAccess::checksRunning() == 0; }));
    EXPECT_NE(shown<LoginScreen>(*root), nullptr);
    EXPECT_FALSE(root->authProvider().user().has_value());
    EXPECT_TRUE(root->authProvider().needsVerification());
    // At no moment since Vera left did the router see anyone it would let in.
    EXPECT_FALSE(log.containsPart(QStringLiteral("isAuthenticated=true")));
}

// "Sign Out", and the next account to sign in finds no rows, no folder and no job of the one
// before; what was still under way for that one (a download, a job being followed) ends
// without reaching the next one's screen.
TEST_F(TwoAccounts, EachAccountFindsNothingOfTheOneBefore) {
    addAccount("ann@example.com", true);
    addAccount("bob@example.com", true);
    QTemporaryDir annsFolder;
    ASSERT_TRUE(annsFolder.isValid());
    ASSERT_NO_FATAL_FAILURE(startRoot());

    // Ann: a finished job's files, a folder of her own, and a download still under way.
    ASSERT_NE(signInAndWait("ann@example.com"), nullptr);
    MusicGenerationProvider &generation = root->musicGenerationProvider();
    generation.setFolderPicker([&] { return std::optional<QString>(annsFolder.path()); });
    QTest::mouseClick(find<QPushButton>(QStringLiteral("selectFolderButton")), Qt::LeftButton);
    ASSERT_EQ(generation.downloadDirectory(), annsFolder.path());
    ASSERT_NO_FATAL_FAILURE(startJob());
    ASSERT_TRUE(waitUntil([&] { return !generation.isGenerating() && !generation.generatedFiles().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return showing(QStringLiteral("generatedFilesList")); }));
    server().setFault("downloadFile", once(held()));
    auto *pane = find<tremolark::ResultsPane>(QStringLiteral("resultsPane"));
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->list()->buttonAt(0), nullptr);
    QTest::mouseClick(pane->list()->buttonAt(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));

    ASSERT_NO_FATAL_FAILURE(signOutThroughTheMenu());
    ASSERT_NE(signInAndWait("bob@example.com"), nullptr);
    expectNothingOfTheOtherAccount();

    // Ann's download ends, and records nothing in Bob's list.
    server().releaseHeld();
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(log.console.begin(), log.console.end(),
                           [](const QString &line) { return line.startsWith(QStringLiteral("   ✅ DOWNLOADED SECURELY: ")); });
    }));
    expectNothingOfTheOtherAccount();

    // Bob: a job still being followed when he signs out.
    server().setFault("checkJobStatus", once(held()));
    ASSERT_NO_FATAL_FAILURE(startJob());
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
    ASSERT_TRUE(generation.isGenerating());
    const QString bobsJob = generation.currentJobId().value_or(QString());
    ASSERT_FALSE(bobsJob.isEmpty());

    ASSERT_NO_FATAL_FAILURE(signOutThroughTheMenu());
    ASSERT_NE(signInAndWait("ann@example.com"), nullptr);
    expectNothingOfTheOtherAccount();

    // Its status answer comes and is dropped, and the wait ends: no progress text on Ann's screen.
    server().releaseHeld();
    ASSERT_TRUE(waitUntil([&] {
        return log.containsPart(QStringLiteral("⏹️ MusicGeneration: Status answer for job %1 dropped").arg(bobsJob)) ||
               !generation.statusMessage().isEmpty();
    }));
    expectNothingOfTheOtherAccount();
}

/*
 * Tests TremolarkApp, the root window holding a route-choosing router, a stack of pushed screens
 * above it and a notice area, against the server and credential store that RootHarness controls.
 * The tests cover the pure rule chooseRoute, which screen the router shows while loading,
 * unverified or signed out, and start-up while token requests or credential store reads are held.
 * They also cover the lazy building of services through factories, a sign-in screen that survives
 * notifications that leave the route unchanged, and a failed Firebase initialisation that leaves
 * the router without a route. Faults are set per endpoint and held requests are released
 * explicitly, so each test orders its waits around waitingRequests() and log lines.
 */
#include "account_menu_driver.h"
#include "root_harness.h"

#include "startup.h"
#include "providers/music_generation_provider.h"
#include "screens/app_initializer.h"
#include "screens/login_screen.h"
#include "screens/main_app_screen.h"
#include "screens/splash_screen.h"
#include "tremolark_app.h"
#include "widgets/notice_area.h"
#include "widget_checks.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

using tremolark::AppInitializer;
using tremolark::Route;
using tremolark::TremolarkApp;
using tremolark::testing::waitUntil;

TEST(RoutingRule, LoadingWinsThenAVerifiedUserThenSignIn) {
    struct Case {
        bool loading, user, needsVerification;
        Route route;
    };
    // Loading wins: both loading rows give Splash whatever the other flags are. When not loading,
    // only a user who needs no verification gets Main; for example {false, true, true} is a user
    // still to verify and goes to Login, like having no user.
    const Case cases[] = {
        {true, true, false, Route::Splash},  {true, false, true, Route::Splash},
        {false, true, false, Route::Main},   {false, true, true, Route::Login},
        {false, false, true, Route::Login},  {false, false, false, Route::Login},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tremolark::chooseRoute(c.loading, c.user, c.needsVerification), c.route)
            << c.loading << c.user << c.needsVerification;
}

using widget_checks::expectNamedControls;

using Root = RootHarness;

TEST_F(Root, TitleAndTheSplashWhileAVerifiedUserIsStillLoading) {
    addAccount("amy@example.com", true);
    rememberSignedIn("amy@example.com");
    // once(held()) holds a single accounts:lookup request, so the start-up reload stays pending,
    // and loading stays true, until releaseHeld.
    server().setFault("accounts:lookup", once(held()));  // a slow start-up reload

    auto root = makeRoot();
    EXPECT_EQ(root->windowTitle(), QStringLiteral("Moss Wren's Tremolark"));
    EXPECT_NE(shown<tremolark::SplashScreen>(*root), nullptr);
    // Exactly one run of the rule with these inputs: the router logs its flags each time it
    // decides.
    EXPECT_EQ(log.count(QStringLiteral("AppInitializer: isLoading=true, isAuthenticated=true, needsVerification=false")), 1);
    // Waits until the held reload has actually reached the server, so that the next check is made
    // while it is pending.
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
    EXPECT_NE(shown<tremolark::SplashScreen>(*root), nullptr) << "still loading while the reload waits";
    server().releaseHeld();
    EXPECT_NE(waitFor<tremolark::MainAppScreen>(*root), nullptr);
    // The test ends with no request under way.
    EXPECT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("✅ AuthProvider: Startup - Firebase Auth")); }));
}

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    // Counts Show events without consuming them: returning false lets every event go on to the
    // widget.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

TEST_F(Root, AsTheProgramStartsWithNobodyRememberedTheWindowOpensOnSignIn) {
    // Opened as the program opens it, the window is not yet visible right after makeRoot, and the
    // checks that follow rely on this.
    auto root = makeRoot(fastTimings(), Opening::AsTheProgramDoes);
    QPointer<tremolark::SplashScreen> splash = shown<tremolark::SplashScreen>(*root);
    ASSERT_NE(splash, nullptr) << "loading, so the router starts on the splash";
    ShowCounter splashShows;
    splash->installEventFilter(&splashShows);
    EXPECT_FALSE(root->isVisible());
    // Qt sets WA_WState_Polished once a style has been applied to a widget; neither the splash nor
    // any descendant may carry it before the window shows.
    const auto polished = [](const QWidget *w) { return w->testAttribute(Qt::WA_WState_Polished); };
    const QList<QWidget *> splashParts = splash->findChildren<QWidget *>();
    EXPECT_FALSE(polished(splash) || std::any_of(splashParts.begin(), splashParts.end(), polished))
        << "no style is worked out for a splash that is not on screen yet";

    ASSERT_TRUE(waitUntil([&] { return root->isVisible(); }));
    auto *login = shown<tremolark::LoginScreen>(*root);
    ASSERT_NE(login, nullptr) << "the first auth-state event came before the window";
    EXPECT_TRUE(login->isVisible());
    EXPECT_TRUE(login->findChild<QLineEdit *>(QStringLiteral("emailField"))->isVisible());
    // The filter counts from its installation on, and no Show reached the splash, although it was
    // built, and logged so, exactly once.
    EXPECT_EQ(splashShows.shows, 0) << "the splash was replaced before it was ever on screen";
    EXPECT_EQ(log.count(QStringLiteral("🚀 SplashScreen: Initialized")), 1);
    EXPECT_EQ(log.count(QStringLiteral("🎨 SplashScreen: Building UI")), 1);
}

TEST_F(Root, AsTheProgramStartsWhileARememberedUserLoadsTheWindowOpensOnTheSplash) {
    addAccount("ada@example.com", true);
    rememberSignedIn("ada@example.com");
    server().setFault("accounts:lookup", once(held()));  // a slow start-up reload

    auto root = makeRoot(fastTimings(), Opening::AsTheProgramDoes);
    // Both conditions together: the window is on screen and the held lookup is at the server, so
    // the splash is checked while loading is still held up.
    ASSERT_TRUE(waitUntil([&] { return root->isVisible() && server().waitingRequests() == 1; }));
    auto *splash = shown<tremolark::SplashScreen>(*root);
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    for (const char *name : {"splashTitle", "splashSubtitle", "splashCatLine"})
        EXPECT_TRUE(splash->findChild<QLabel *>(QString::fromLatin1(name))->isVisible()) << name;

    server().releaseHeld();
    auto *main = waitFor<tremolark::MainAppScreen>(*root);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible()) << "a screen chosen in a window on screen shows at once";
    EXPECT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("✅ AuthProvider: Startup - Firebase Auth")); }));
}

// A credential store slow to answer (a locked keyring, a session bus still being started)
// holds up nothing: the window opens on the splash, and the router follows the store's
// answer, also when the loading time-out has ended the splash before it.
TEST_F(Root, TheWindowOpensOnTheSplashWhileTheCredentialStoreIsSilent) {
    enum class Shows { Splash, Login, Main };
    const struct {
        const char *name;
        bool remembered;
        bool shortLoadingTimeout;
        Shows whileSilent;
        Shows afterwards;
    } cases[] = {
        {"nobody remembered", false, false, Shows::Splash, Shows::Login},
        {"a user remembered", true, false, Shows::Splash, Shows::Main},
        {"a user remembered, answered after the loading time-out", true, true, Shows::Login, Shows::Main},
    };
    // Maps an expected screen to a check on the screen the router shows now; the return after the
    // switch covers a value outside the enum.
    const auto showsAs = [](tremolark::TremolarkApp &root, Shows expected) {
        switch (expected) {
        case Shows::Splash: return shown<tremolark::SplashScreen>(root) != nullptr;
        case Shows::Login: return shown<tremolark::LoginScreen>(root) != nullptr;
        case Shows::Main: return shown<tremolark::MainAppScreen>(root) != nullptr;
        }
        return false;
    };
    // One account serves all three cases; it is signed in only when a case needs a remembered user
    // and no user is current yet.
    addAccount("ida@example.com", true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.remembered && !auth().currentUser())
            tremolark::testing::await(
                auth().signInWithEmailAndPassword(QStringLiteral("ida@example.com"), QString::fromLatin1(kPassword)));
        // From here on every credential store call is held, the start-up read of the remembered
        // user included.
        credentialStore().holdCalls = true;
        restartApp();
        tremolark::AuthTimings timings = fastTimings();
        // In the third case the 200 ms loading time-out ends while the store is still silent, so
        // the router leaves the splash for sign-in and only moves to Main when the store answers.
        if (c.shortLoadingTimeout)
            timings.loadingTimeout = 200ms;
        auto root = makeRoot(timings, Opening::AsTheProgramDoes);
        ASSERT_TRUE(waitUntil([&] { return root->isVisible(); }));
        if (c.shortLoadingTimeout) {
            ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("⏰ AuthProvider: Timeout reached")); }));
        }
        EXPECT_TRUE(showsAs(*root, c.whileSilent));
        EXPECT_TRUE(root->router()->currentScreen()->isVisible());
        EXPECT_EQ(credentialStore().heldCalls(), 1) << "the read of the remembered user still waits";

        // Holding stops before the release, so calls made after the answer are not held in turn.
        credentialStore().holdCalls = false;
        credentialStore().releaseHeld();
        EXPECT_TRUE(waitUntil([&] { return showsAs(*root, c.afterwards); }));
        if (c.remembered) {
            EXPECT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("✅ AuthProvider: Startup - Firebase Auth")); }));
        }
        // The root is destroyed and the log cleared, so the next case starts from a new root and
        // only its own log lines.
        root.reset();
        log.developer.clear();
    }
}

class StalledStart : public Root {
protected:
    // Long enough that only the stall, never the client's own limit, ends a token request.
    firebase::ServiceSettings serviceSettings() const override {
        firebase::ServiceSettings settings = Root::serviceSettings();
        settings.requestTimeout = 30s;
        return settings;
    }
};

// The remembered user comes back from the credential store alone; the network is asked
// only when the start-up check first needs a token.
TEST_F(StalledStart, TheSplashShowsWhileTheTokenRouteStallsAndTheLoadingTimeoutDecides) {
    addAccount("sam@example.com", true);
    tremolark::testing::await(auth().signInWithEmailAndPassword(QStringLiteral("sam@example.com"), QString::fromLatin1(kPassword)));
    // Without once, held() holds every token request for as long as the fault stays set.
    server().setFault("token", held());

    restartApp();
    // Short: nothing but this limit can end loading while the token request is held.
    tremolark::AuthTimings timings = fastTimings();
    timings.loadingTimeout = 300ms;
    auto root = makeRoot(timings);
    EXPECT_NE(shown<tremolark::SplashScreen>(*root), nullptr);
    // The start-up check's token request is the one the route holds.
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
    // Main appears while the token request still waits: the 300 ms limit ends loading with the
    // remembered user.
    ASSERT_NE(waitFor<tremolark::MainAppScreen>(*root), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("⏰ AuthProvider: Timeout reached, stopping loading")), 1);
    // Still one waiting request: the time-out ended loading, not the token request.
    EXPECT_EQ(server().waitingRequests(), 1);
    EXPECT_FALSE(log.containsPart(QStringLiteral("AuthProvider: Startup"))) << "the start-up check still waits for its token";

    // Released, the check ends as Firebase's flag says and the screen stays.
    server().clearFault("token");
    server().releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("✅ AuthProvider: Startup - Firebase Auth already verified")); }));
    EXPECT_NE(shown<tremolark::MainAppScreen>(*root), nullptr);
}

TEST_F(Root, ServicesAreMadeOnFirstUseOnly) {
    int made = 0;
    // One factory per service; the second counts its calls, so the test sees when the music
    // service is built.
    TremolarkApp root(TremolarkApp::ServiceFactories{
        [this] { return std::make_unique<tremolark::AuthProvider>(fastTimings(), backendSettings()); },
        [&made] {
            ++made;
            return std::make_unique<tremolark::MusicGenerationProvider>();
        }});
    // Constructing the root does not call the music service factory.
    EXPECT_EQ(made, 0);
    tremolark::MusicGenerationProvider *first = &root.musicGenerationProvider();
    // A second access returns the same object without calling the factory again.
    EXPECT_EQ(&root.musicGenerationProvider(), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(&root.authProvider(), &root.authProvider());
}

TEST_F(Root, UserWhoNeedsVerificationIsRoutedToSignIn) {
    addAccount("bob@example.com", false);
    rememberSignedIn("bob@example.com");
    // Every documents:get request is dropped, so the reads that the verification check makes fail.
    server().setFault("documents:get", dropped());

    auto root = makeRoot();
    ASSERT_NE(waitFor<tremolark::LoginScreen>(*root), nullptr);
    // The user is still signed in at Firebase; only needsVerification keeps the router on sign-in.
    EXPECT_TRUE(root->authProvider().user().has_value());
    // At least once, because the rule may run more than once with these flags.
    EXPECT_TRUE(log.count(QStringLiteral("AppInitializer: isLoading=false, isAuthenticated=false, needsVerification=true")) >= 1);
}

TEST_F(Root, SignInScreenKeepsItsStateWhileTheChoiceStaysAndIsNewAfterSignOut) {
    addAccount("cal@example.com", true);
    auto root = makeRoot();
    tremolark::LoginScreen *login = waitFor<tremolark::LoginScreen>(*root);
    ASSERT_NE(login, nullptr);
    // The QPointer shows whether this very screen object survives, or is deleted, across later
    // route changes.
    QPointer<tremolark::LoginScreen> first(login);

    expectNamedControls(login);
    auto *email = login->findChild<QLineEdit *>(QStringLiteral("emailField"));
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    auto *signIn = login->findChild<QPushButton *>(QStringLiteral("authButton"));
    QTest::keyClicks(email, QStringLiteral("cal@example.com"));
    QTest::keyClicks(password, QStringLiteral("wrong-one"));
    const QString signedOutLine = QStringLiteral("AppInitializer: isLoading=false, isAuthenticated=false, needsVerification=false");
    // Counting from here isolates the rule runs that the failed sign-in causes.
    const int routedBefore = log.count(signedOutLine);
    QTest::mouseClick(signIn, Qt::LeftButton);

    QPointer<QLabel> error = login->findChild<QLabel *>(QStringLiteral("errorText"));
    // The wait also ends if the label has been deleted, so the next assert reports a replaced
    // screen instead of a time-out.
    ASSERT_TRUE(waitUntil([&] { return !error || error->isVisible(); }));
    ASSERT_FALSE(first.isNull()) << "an unchanged choice replaced the sign-in screen";
    EXPECT_EQ(error->text(), QStringLiteral("🙀 Oops! Wrong password! Even cats forget where they buried their treats sometimes..."));
    EXPECT_EQ(shown<tremolark::LoginScreen>(*root), first.data()) << "same screen, same state";
    // The sign-in's two notifications each ran the rule, though the choice stayed.
    EXPECT_EQ(log.count(signedOutLine), routedBefore + 2);
    EXPECT_EQ(email->text(), QStringLiteral("cal@example.com"));

    password->clear();
    QTest::keyClicks(password, QString::fromLatin1(kPassword));
    QTest::mouseClick(signIn, Qt::LeftButton);
    tremolark::MainAppScreen *main = waitFor<tremolark::MainAppScreen>(*root);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->findChild<QWidget *>(QStringLiteral("generationForm"))->isVisible());
    expectNamedControls(main);
    // The sign-in's own last step (its closing reload) ends after the router has moved on.
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("🔄 AuthProvider: User reloaded after verification")); }));
    // The old sign-in screen is deleted some time after Main is shown, so the pointer is polled
    // until null.
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); })) << "the replaced screen is discarded";

    account_menu::chooseOn(main, QStringLiteral("signOutEntry"));
    tremolark::LoginScreen *again = waitFor<tremolark::LoginScreen>(*root);
    ASSERT_NE(again, nullptr);
    // After sign-out the router builds a new sign-in screen, so the address typed earlier is gone.
    EXPECT_TRUE(again->findChild<QLineEdit *>(QStringLiteral("emailField"))->text().isEmpty());
}

TEST_F(Root, NoticesOutliveScreenChangesAndPushedScreensPopBack) {
    auto root = makeRoot();
    ASSERT_NE(waitFor<tremolark::LoginScreen>(*root), nullptr);
    // A 10 s success notice, long enough to stay up across the push and the pops below.
    root->notices().showNotice({QStringLiteral("📧 Verification email sent again!"), tremolark::NoticeColor::Success, 10s});

    auto *terms = new QLabel(QStringLiteral("terms"));
    // The pushed screen hides the router, while the notice area stays visible over whatever screen
    // is on top.
    root->push(terms);
    EXPECT_EQ(root->topScreen(), terms);
    EXPECT_FALSE(root->router()->isVisible());
    EXPECT_TRUE(root->notices().isVisible());

    root->pop();
    EXPECT_EQ(root->topScreen(), root->router());
    EXPECT_TRUE(root->router()->isVisible());
    EXPECT_NE(shown<tremolark::LoginScreen>(*root), nullptr);
    EXPECT_TRUE(root->notices().isVisible());
    root->pop();  // the router itself never goes
    EXPECT_EQ(root->topScreen(), root->router());
}

class RootWithoutFirebase : public ::testing::Test {};

TEST_F(RootWithoutFirebase, FailedInitialisationIsLoggedAndTheRouterShowsThePlaceholder) {
    LogCapture log;
    // Our client refuses an empty API key, as it refuses options it cannot work with.
    tremolark::testing::await(tremolark::initializeFirebase({QString(), QStringLiteral("1:1:web:1"), QStringLiteral("1"),
                                                  QStringLiteral("demo-tremolark"), QString()},
                                                 {}));
    // The failed initialisation logs exactly one developer line, with a [core/ error code.
    ASSERT_EQ(log.developer.size(), 1);
    EXPECT_TRUE(log.developer.first().startsWith(QStringLiteral("❌ Firebase initialization failed: [core/")))
        << log.developer.first().toStdString();

    TremolarkApp root;
    root.show();
    // Without an initialised Firebase the router chooses no route and shows the placeholder label
    // instead.
    EXPECT_FALSE(root.router()->currentRoute().has_value());
    auto *placeholder = root.findChild<QLabel *>(QStringLiteral("errorPlaceholder"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisible());
    // Along with the placeholder, building the AppInitializer logs a [core/no-app] error.
    EXPECT_TRUE(log.containsPart(QStringLiteral("Error building AppInitializer: [core/no-app]")));
}

// The whole application in one process, driven as a user drives it: the real root and
// screens against the stand-in services over loopback, on short timings.
#include "app/root_harness.h"
#include "app/account_menu_driver.h"
#include "app/user_input.h"
#include "app/widget_checks.h"

#include "providers/music_generation_provider.h"
#include "screens/login_screen.h"
#include "screens/main_app_screen.h"
#include "screens/splash_screen.h"
#include "widgets/math_captcha.h"
#include "widgets/notice_area.h"
#include "widgets/overlay_dialog.h"
#include "widgets/results_pane.h"
#include "widgets/value_slider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

using tremolark::LoginScreen;
using tremolark::MainAppScreen;
using tremolark::NoticeColor;
using tremolark::OverlayDialog;
using tremolark::TremolarkApp;
using tremolark::testing::waitUntil;

namespace {

// The address used for sign-up, sign-in, the mailbox lookup and the account checks.
constexpr char kEmail[] = "wren@example.com";

// The first problem is 7 + 5 = ?; every other draw (the picture's) comes from a fixed seed.
class KnownFirstProblem : public tremolark::RandomSource {
public:
    // The first three calls return the scripted draws whatever the bound. After that, every call
    // goes to the seeded generator.
    int nextInt(int bound) override {
        if (m_scripted < std::size(kDraws))
            return kDraws[m_scripted++];
        return m_rest.nextInt(bound);
    }
    // Doubles are never scripted, so they always come from the seeded generator.
    double nextDouble() override { return m_rest.nextDouble(); }

    static constexpr int kAnswer = 12;

private:
    static constexpr int kDraws[] = {6, 4, 0};  // 1 + 6, 1 + 4, "+"
    // Counts scripted draws used by this instance. The factory builds a fresh instance per call,
    // so each one starts at the first draw: operands 1 + 6 = 7 and 1 + 4 = 5, operator "+", answer
    // 12.
    std::size_t m_scripted = 0;
    tremolark::DefaultRandom m_rest{20261216};
};

// An answer fetched the way a browser or another client would, outside the application.
struct Fetched {
    // Stays 0 when the reply carries no HTTP status, for example when the connection fails.
    int status = 0;
    QByteArray body;
};

}  // namespace

class Journey : public RootHarness {
protected:
    // If the harness skipped or failed fatally, nothing more is set up. Otherwise the captcha gets
    // the scripted random source before any screen creates one.
    void SetUp() override {
        RootHarness::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        tremolark::MathCaptcha::setRandomFactory([] { return std::make_unique<KnownFirstProblem>(); });
        ASSERT_TRUE(downloads.isValid());
    }

    void TearDown() override {
        // Restores the default random source so later tests draw normally. The root is destroyed
        // before posted deletions are flushed.
        tremolark::MathCaptcha::setRandomFactory({});
        root.reset();
        // Request clients go with deleteLater; their connections would hold the stand-in's stop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RootHarness::TearDown();
    }

    // One start of the application: a new root window with both services on short timings,
    // downloads going to the test's own folder.
    void startApplication() {
        // Each factory builds a fresh provider for this start. quitAndStartAgain relies on that to
        // begin with an empty file list.
        root = std::make_unique<TremolarkApp>(TremolarkApp::ServiceFactories{
            [this] { return std::make_unique<tremolark::AuthProvider>(fastTimings(), backendSettings()); },
            [this] {
                auto generation = std::make_unique<tremolark::MusicGenerationProvider>(
                    backendSettings(), tremolark::GenerationTimings{std::chrono::milliseconds(20), std::chrono::seconds(20)});
                const QString folder = downloads.path();
                // Both folder lookups return the temporary folder, so downloads land where the
                // test can read them back.
                generation->setUserFolders({[folder] { return folder; }, [folder] { return folder; }});
                return generation;
            }});
        root->resize(1280, 860);
        root->show();
        // Right after show, the splash screen is on top, because the account state is not known
        // yet.
        EXPECT_NE(shown<tremolark::SplashScreen>(*root), nullptr) << "the account state is not known yet";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        // Records each notice's text and colour in two lists kept in step. The same index in both
        // refers to the same notice.
        QObject::connect(&root->notices(), &tremolark::NoticeArea::noticeShown, root.get(), [this](const QString &text) {
            notices << text;
            noticeColors << root->notices().current()->color;
        });
    }

    // The widget of that name on the screen a user sees now.
    template <typename T = QWidget>
    T *find(const QString &name) const {
        // Searches only the screen on top, so a control on a covered screen counts as absent. A
        // miss is a non-fatal failure and returns null.
        QWidget *top = root->topScreen();
        T *found = top ? top->findChild<T *>(name) : nullptr;
        EXPECT_NE(found, nullptr) << "no " << name.toStdString() << " on the screen";
        return found;
    }
    // isVisibleTo(root) asks whether the widget would be visible with the root shown, ignoring the
    // root's own state.
    bool showing(const QString &name) const {
        QWidget *top = root->topScreen();
        QWidget *w = top ? top->findChild<QWidget *>(name) : nullptr;
        return w && w->isVisibleTo(root.get());
    }

    // A press of the control a user sees under that name.
    void click(const QString &name, const QString &label) {
        // The button must be visible, carry the expected accessible name and be enabled before it
        // is pressed, as a user would see it.
        auto *button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisibleTo(root.get())) << name.toStdString();
        EXPECT_EQ(button->accessibleName(), label) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void type(const QString &field, const QString &text) {
        auto *edit = find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr);
        // Clears first, so the typed text replaces whatever the field held.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void choose(const QString &dropdown, const QString &text) {
        auto *field = find<QComboBox>(dropdown);
        ASSERT_NO_FATAL_FAILURE(user_input::choose(field, text));
        EXPECT_EQ(field->currentText(), text);
    }

    // Waits until the notice shows, then clears the area, so that the next one shows at once
    // rather than after this one's time.
    bool waitForNotice(const QString &text) {
        // Clears the notice area even on timeout, so later steps never wait behind a stale notice.
        const bool seen = waitUntil([&] { return notices.contains(text); });
        root->notices().removeAll();
        return seen;
    }
    // QList::value returns a default colour when the text was never seen, because indexOf gives
    // -1.
    NoticeColor colorOf(const QString &text) const { return noticeColors.value(notices.indexOf(text)); }

    // A GET outside the application, answered over the event loop.
    Fetched fetch(const QUrl &url, const QByteArray &authorization = {}) {
        // A separate network manager, so the request does not go through the application's client.
        QNetworkAccessManager network;
        QNetworkRequest request(url);
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        // The reply is declared after the manager, so it is deleted before the manager goes out of
        // scope.
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        tremolark::testing::await(qCoro(reply.get()).waitForFinished());
        // The status is read as an integer, so a missing status becomes 0.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    MainAppScreen *generationScreen() const { return shown<MainAppScreen>(*root); }
    tremolark::MusicGenerationProvider &generation() { return root->musicGenerationProvider(); }

    // The journey's steps, in the order a newcomer takes them.
    void signUp();
    void followTheVerificationLink();
    void signIn(bool fieldsKept);
    void setUpAndStartAJob();
    void followTheJobToItsResults();
    void downloadEveryFile();
    void openTheFileLocationAndClear();
    void signOut();
    void quitAndStartAgain();
    void deleteTheAccount();

    // Owns the running application. startApplication replaces it, and quitAndStartAgain and
    // TearDown reset it.
    std::unique_ptr<TremolarkApp> root;
    // Created per test. SetUp fails the test if it could not be made.
    QTemporaryDir downloads;
    QStringList notices;
    QList<NoticeColor> noticeColors;
    QStringList statusTexts;  // the progress texts the results side showed, in order
    struct Choices {
        QString period, composer, instrumentation;
        double temperature = 0;
    } chosen;
};

// Sign-up stays disabled until both the terms box is ticked and the captcha is answered. The
// answer 12 comes from the scripted first problem.
void Journey::signUp() {
    ASSERT_NE(waitFor<LoginScreen>(*root), nullptr);
    widget_checks::expectNamedControls(root->topScreen());
    click(QStringLiteral("modeToggleButton"), QStringLiteral("Don't have an account? Sign Up"));
    ASSERT_TRUE(showing(QStringLiteral("signUpPart")));
    type(QStringLiteral("emailField"), QString::fromLatin1(kEmail));
    type(QStringLiteral("passwordField"), QString::fromLatin1(kPassword));
    auto *signUp = find<QPushButton>(QStringLiteral("authButton"));
    EXPECT_EQ(signUp->text(), QStringLiteral("Sign Up"));
    EXPECT_FALSE(signUp->isEnabled()) << "neither terms nor captcha yet";

    QTest::mouseClick(find<QCheckBox>(QStringLiteral("termsCheckbox")), Qt::LeftButton);
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("termsCheckbox"))->isChecked());
    EXPECT_FALSE(showing(QStringLiteral("termsWarning")));
    EXPECT_FALSE(signUp->isEnabled()) << "the captcha is not solved yet";
    type(QStringLiteral("captchaAnswerField"), QString::number(KnownFirstProblem::kAnswer));
    widget_checks::expectNamedControls(root->topScreen());
    click(QStringLiteral("authButton"), QStringLiteral("Sign Up"));

    const QString sent = QStringLiteral("📧 Verification email sent to %1! Check spam folder.").arg(kEmail);
    ASSERT_TRUE(waitForNotice(sent));
    EXPECT_EQ(colorOf(sent), NoticeColor::Success);
    // The new account is signed out again and waits for its verification.
    ASSERT_TRUE(waitUntil([&] { return !root->authProvider().user() && find<QPushButton>(QStringLiteral("authButton"))->isEnabled(); }));
    EXPECT_NE(shown<LoginScreen>(*root), nullptr);
    EXPECT_TRUE(showing(QStringLiteral("verificationNotice")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("verificationAddress"))->text(),
              QStringLiteral("We sent a verification link to %1").arg(kEmail));
    EXPECT_FALSE(showing(QStringLiteral("errorBox")));
    EXPECT_TRUE(server().store().accountByEmail(kEmail).has_value());
}

void Journey::followTheVerificationLink() {
    // The mailbox page, read as a browser shows it, and the link in the mail for this address.
    const Fetched mailbox = fetch(QUrl(QString::fromStdString(server().baseUrl() + "/mailbox")));
    // The mailbox HTML is turned into plain text, so the pattern matches what a reader sees. It
    // finds the subject line for this address followed by a link to verifyEmail.
    ASSERT_EQ(mailbox.status, 200);
    QTextDocument page;
    page.setHtml(QString::fromUtf8(mailbox.body));
    const QString text = page.toPlainText();
    // The email address is escaped, so its "." matches only a literal dot.
    const QRegularExpression mail(QStringLiteral("Verify your e-mail address for %1\\s+(\\S+/verifyEmail\\?\\S+)")
                                      .arg(QRegularExpression::escape(QString::fromLatin1(kEmail))));
    const QRegularExpressionMatch found = mail.match(text);
    ASSERT_TRUE(found.hasMatch()) << "no verification mail for the new address in the mailbox";
    const Fetched opened = fetch(QUrl(found.captured(1)));
    EXPECT_EQ(opened.status, 200);
    EXPECT_TRUE(opened.body.contains("Your e-mail address is verified."));
}

// With fieldsKept, the login screen still holds the address typed during sign-up. After sign-out
// the screen is new, so both fields are typed again.
void Journey::signIn(bool fieldsKept) {
    ASSERT_NE(waitFor<LoginScreen>(*root), nullptr);
    // Switches to sign-in mode only if the sign-up part is showing, because the toggle's label
    // depends on the mode.
    if (showing(QStringLiteral("signUpPart")))
        click(QStringLiteral("modeToggleButton"), QStringLiteral("Already have an account? Sign In"));
    if (fieldsKept) {
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("emailField"))->text(), QString::fromLatin1(kEmail));
    } else {
        type(QStringLiteral("emailField"), QString::fromLatin1(kEmail));
        type(QStringLiteral("passwordField"), QString::fromLatin1(kPassword));
    }
    click(QStringLiteral("authButton"), QStringLiteral("Sign In"));
    ASSERT_NE(waitFor<MainAppScreen>(*root), nullptr);
    EXPECT_TRUE(find(QStringLiteral("generationForm"))->isVisible());
    EXPECT_EQ(root->authProvider().user()->email().value_or(QString()), QString::fromLatin1(kEmail));
}

// Chooses period, composer and instrumentation in that order. Each list is filled from the
// previous choice.
void Journey::setUpAndStartAJob() {
    MainAppScreen *screen = generationScreen();
    ASSERT_NE(screen, nullptr);
    widget_checks::expectNamedControls(screen);

    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("periodDropdown"), QStringLiteral("Romantic")));
    const QStringList composers = *screen->state().composersByPeriod().find(QStringLiteral("Romantic"));
    ASSERT_GE(composers.size(), 6);
    // One whose instrumentations are several, so the last list has a real choice.
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("composerDropdown"), composers.at(5)));
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("instrumentationDropdown"), QStringLiteral("Chamber")));

    // The temperature starts at 1.00. Dragging from the slider's middle to three quarters of its
    // width raises it, and the label shows the new value to two decimals.
    click(QStringLiteral("advancedSettingsToggle"), QStringLiteral("Advanced Settings"));
    auto *temperature = find<tremolark::ValueSlider>(QStringLiteral("temperatureSlider"));
    ASSERT_TRUE(temperature->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("temperatureValue"))->text(), QStringLiteral("1.00"));
    const int y = temperature->height() / 2;
    QTest::mousePress(temperature, Qt::LeftButton, {}, QPoint(temperature->width() / 2, y));
    QTest::mouseMove(temperature, QPoint(temperature->width() * 3 / 4, y));
    QTest::mouseRelease(temperature, Qt::LeftButton, {}, QPoint(temperature->width() * 3 / 4, y));
    // The slider's real value is stored rather than the label's text, so the request can be
    // compared exactly.
    chosen = {QStringLiteral("Romantic"), composers.at(5), QStringLiteral("Chamber"), temperature->realValue()};
    EXPECT_GT(chosen.temperature, 1.0);
    EXPECT_EQ(find<QLabel>(QStringLiteral("temperatureValue"))->text(), QString::number(chosen.temperature, 'f', 2));

    // Every text the results side shows while the job runs, seen after the screen's own refresh.
    QObject::connect(&generation(), &tremolark::MusicGenerationProvider::changed, screen, [this] {
        // On each provider change while a job runs and the progress view shows, it records the
        // status text if it differs from the last one. It also checks that the action button
        // offers Cancel. The connection uses the screen as context, so it ends when the screen is
        // destroyed.
        if (!generation().isGenerating())
            return;
        if (!showing(QStringLiteral("generationProgressView")))
            return;
        const QString line = find<QLabel>(QStringLiteral("generationStatusText"))->text();
        if (statusTexts.isEmpty() || statusTexts.last() != line)
            statusTexts << line;
        EXPECT_EQ(find<QPushButton>(QStringLiteral("actionButton"))->text(), QStringLiteral("Cancel"));
    });

    click(QStringLiteral("actionButton"), QStringLiteral("Generate Music"));
    QPointer<OverlayDialog> dialog = root->findChild<OverlayDialog *>(QStringLiteral("generationTimeDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("estimateText"))->text(),
              QStringLiteral("Estimated time: up to 12 minutes"));
    EXPECT_TRUE(server().backend().jobRequestBodies().empty()) << "nothing starts before the dialog is answered";
    auto *start = dialog->findChild<QPushButton *>(QStringLiteral("generationTimeStart"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->accessibleName(), QStringLiteral("Start Generation"));
    ASSERT_NO_FATAL_FAILURE(user_input::clickThroughWindow(start));
    // The QPointer becomes null once the dialog is deleted, which marks the dialog as answered.
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
}

void Journey::followTheJobToItsResults() {
    // The job has ended, and there must be no error message.
    ASSERT_TRUE(waitUntil([&] { return !generation().isGenerating(); }));
    EXPECT_EQ(generation().errorMessage(), std::nullopt);

    // What the job was sent is what the form showed.
    const std::vector<std::string> bodies = server().backend().jobRequestBodies();
    // Exactly one job request, whose JSON fields match the recorded choices and the fixed top_k
    // and top_p values.
    ASSERT_EQ(bodies.size(), 1u);
    const nlohmann::json sent = nlohmann::json::parse(bodies[0]);
    EXPECT_EQ(sent["period"], chosen.period.toStdString());
    EXPECT_EQ(sent["composer"], chosen.composer.toStdString());
    EXPECT_EQ(sent["instrumentation"], chosen.instrumentation.toStdString());
    EXPECT_EQ(sent["temperature"].get<double>(), chosen.temperature);
    EXPECT_EQ(sent["top_k"], 50);
    EXPECT_EQ(sent["top_p"].get<double>(), 0.95);

    // The job was queued, then ran: a progress text of each phase, in that order.
    const QSet<QString> queued{QStringLiteral("🐱 Cats are lining up with their sheet music..."),
                               QStringLiteral("😺 Musical kitties are waiting for their turn..."),
                               QStringLiteral("🎵 Cat choir is warming up their tiny voices..."),
                               QStringLiteral("😸 Orchestra cats are finding their seats...")};
    const QSet<QString> running{QStringLiteral("🎼 Cats are composing a masterpiece..."),
                                QStringLiteral("😻 Musical genius cats at work!"),
                                QStringLiteral("🐾 Tiny paws dancing on piano keys..."),
                                QStringLiteral("🎹 Cat Tibald is writing his symphony...")};
    // Returns the index of the first recorded status belonging to the phase, or -1 when none
    // appears.
    const auto firstOf = [&](const QSet<QString> &phase) {
        for (qsizetype i = 0; i < statusTexts.size(); ++i)
            if (phase.contains(statusTexts[i]))
                return i;
        return qsizetype(-1);
    };
    const qsizetype firstQueued = firstOf(queued), firstRunning = firstOf(running);
    EXPECT_GE(firstQueued, 0) << statusTexts.join(QStringLiteral(" | ")).toStdString();
    // Running texts must appear and come after the first queued text. The recorded texts are
    // printed on failure.
    EXPECT_GT(firstRunning, firstQueued) << statusTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(find<QPushButton>(QStringLiteral("actionButton"))->text(), QStringLiteral("Generate Music"));

    // The stand-in made a picture too; the list leaves it out.
    ASSERT_TRUE(showing(QStringLiteral("generatedFilesList")));
    const auto *list = find<tremolark::GeneratedFilesList>(QStringLiteral("generatedFilesList"));
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, 0).data().toString();
    ASSERT_EQ(names.size(), 2) << names.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(names[0].endsWith(QStringLiteral(".mid"))) << names[0].toStdString();
    EXPECT_TRUE(names[1].endsWith(QStringLiteral(".txt"))) << names[1].toStdString();
    EXPECT_TRUE(showing(QStringLiteral("clearFilesButton")));
}

void Journey::quitAndStartAgain() {
    // The window closes; the start-up check started by the last sign-in ends first.
    ASSERT_TRUE(waitUntil([] { return tremolark::AuthProviderTestAccess::checksRunning() == 0; }));
    root->close();
    root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    restartFirebase();

    // Counts log lines that route to the sign-in screen. An unchanged count after restart shows
    // the saved session went straight to the generation screen.
    const QString signInRoute = QStringLiteral("AppInitializer: isLoading=false, isAuthenticated=false");
    const auto signInRoutes = [&] {
        return std::count_if(log.developer.begin(), log.developer.end(),
                             [&](const QString &line) { return line.startsWith(signInRoute); });
    };
    const auto before = signInRoutes();
    ASSERT_NO_FATAL_FAILURE(startApplication());
    ASSERT_NE(waitFor<MainAppScreen>(*root), nullptr);
    EXPECT_EQ(root->authProvider().user()->email().value_or(QString()), QString::fromLatin1(kEmail));
    // Wait out the start-up check, so that a late turn to the sign-in screen would show.
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("AuthProvider: Startup")); }));
    EXPECT_EQ(signInRoutes(), before) << "the sign-in screen was never shown";
    EXPECT_NE(generationScreen(), nullptr);
    // The new provider starts with an empty file list, even though files were generated before the
    // restart.
    EXPECT_TRUE(generation().generatedFiles().isEmpty()) << "a new start, a new list";
}

// Downloads each file in turn. After the success notice, its button switches to opening the file
// location.
void Journey::downloadEveryFile() {
    auto *list = find<tremolark::GeneratedFilesList>(QStringLiteral("generatedFilesList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    const QList<tremolark::GeneratedFile> files = generation().generatedFiles();
    ASSERT_EQ(list->model()->rowCount(), files.size());
    for (int row = 0; row < files.size(); ++row) {
        const QString name = files[row].filename();
        SCOPED_TRACE(name.toStdString());
        tremolark::FileActionButton *button = list->buttonAt(row);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Download to computer"));
        ASSERT_NO_FATAL_FAILURE(user_input::clickThroughWindow(button));
        ASSERT_TRUE(waitForNotice(QStringLiteral("🐾 Purr-fect! Downloaded: ") + name));
        ASSERT_TRUE(waitUntil([&] { return list->buttonAt(row) && list->buttonAt(row)->opensLocation(); }));
        EXPECT_EQ(list->buttonAt(row)->accessibleName(), QStringLiteral("Open file location"));

        // The saved copy holds exactly what the stand-in serves for the file.
        QFile saved(QDir(downloads.path()).filePath(name));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "not saved in the download folder";
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("jobId"), *generation().currentJobId());
        query.addQueryItem(QStringLiteral("filePath"), files[row].path());
        query.addQueryItem(QStringLiteral("filename"), name);
        QUrl url(QString::fromStdString(server().baseUrl() + "/downloadFile"));
        url.setQuery(query);
        const Fetched served = fetch(url, "Bearer " + idToken().toUtf8());
        ASSERT_EQ(served.status, 200);
        EXPECT_FALSE(served.body.isEmpty());
        EXPECT_TRUE(saved.readAll() == served.body) << "the saved bytes differ from the stand-in's";
    }
}

// Replaces the URL launcher with one that records the URL, so no file manager opens. Opening row 0
// must give one file URL for the download folder.
void Journey::openTheFileLocationAndClear() {
    QList<QUrl> launched;
    auto *pane = find<tremolark::ResultsPane>(QStringLiteral("resultsPane"));
    ASSERT_NE(pane, nullptr);
    pane->setUrlLauncher([&launched](const QUrl &url) { launched << url; });
    tremolark::FileActionButton *open = pane->list()->buttonAt(0);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->accessibleName(), QStringLiteral("Open file location"));
    ASSERT_NO_FATAL_FAILURE(user_input::clickThroughWindow(open));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].scheme(), QStringLiteral("file"));
    EXPECT_EQ(QDir(launched[0].toLocalFile()), QDir(downloads.path()));

    // Clear empties the list and shows the empty view. The two saved copies stay on disk.
    click(QStringLiteral("clearFilesButton"), QStringLiteral("Clear"));
    EXPECT_TRUE(generation().generatedFiles().isEmpty());
    EXPECT_TRUE(showing(QStringLiteral("emptyResultsView")));
    EXPECT_FALSE(showing(QStringLiteral("clearFilesButton")));
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files).size(), 2) << "the saved copies stay";
}

// The account menu's user entry shows the email and is disabled. Signing out returns to a new
// login screen with an empty email field.
void Journey::signOut() {
    tremolark::Menu *menu = account_menu::open(generationScreen());
    ASSERT_NE(menu, nullptr) << "the account menu did not open";
    QAction *user = account_menu::entry(menu, QStringLiteral("accountUserEntry"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->text(), QStringLiteral("User: %1").arg(kEmail));
    EXPECT_FALSE(user->isEnabled());
    ASSERT_NO_FATAL_FAILURE(account_menu::choose(menu, QStringLiteral("signOutEntry")));
    ASSERT_NE(waitFor<LoginScreen>(*root), nullptr);
    EXPECT_FALSE(root->authProvider().user().has_value());
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("emailField"))->text().isEmpty()) << "a new sign-in screen";
}

void Journey::deleteTheAccount() {
    ASSERT_NO_FATAL_FAILURE(account_menu::chooseOn(generationScreen(), QStringLiteral("deleteAccountEntry")));
    QPointer<OverlayDialog> dialog = root->findChild<OverlayDialog *>(QStringLiteral("deleteAccountDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(server().store().accountByEmail(kEmail).has_value()) << "nothing is deleted before the answer";
    auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("deleteAccountConfirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->accessibleName(), QStringLiteral("Delete Account"));
    ASSERT_NO_FATAL_FAILURE(user_input::clickThroughWindow(confirm));

    // After confirming, the login screen returns with a success notice. The account is gone from
    // the store and no user is signed in.
    ASSERT_NE(waitFor<LoginScreen>(*root), nullptr);
    ASSERT_TRUE(waitForNotice(QStringLiteral("😺 Account deleted successfully!")));
    EXPECT_EQ(colorOf(QStringLiteral("😺 Account deleted successfully!")), NoticeColor::Success);
    EXPECT_FALSE(server().store().accountByEmail(kEmail).has_value()) << "the account is gone at the stand-in";
    EXPECT_FALSE(root->authProvider().user().has_value());
}

// The steps share state, each starting where the previous one left off, so the first fatal failure
// ends the journey.
TEST_F(Journey, ANewcomerSignsUpGeneratesDownloadsComesBackAndLeaves) {
    ASSERT_NO_FATAL_FAILURE(startApplication());
    ASSERT_NO_FATAL_FAILURE(signUp());
    ASSERT_NO_FATAL_FAILURE(followTheVerificationLink());
    ASSERT_NO_FATAL_FAILURE(signIn(/*fieldsKept=*/true));
    ASSERT_NO_FATAL_FAILURE(setUpAndStartAJob());
    ASSERT_NO_FATAL_FAILURE(followTheJobToItsResults());
    ASSERT_NO_FATAL_FAILURE(downloadEveryFile());
    ASSERT_NO_FATAL_FAILURE(openTheFileLocationAndClear());
    ASSERT_NO_FATAL_FAILURE(signOut());
    ASSERT_NO_FATAL_FAILURE(signIn(/*fieldsKept=*/false));
    ASSERT_NO_FATAL_FAILURE(quitAndStartAgain());
    ASSERT_NO_FATAL_FAILURE(deleteTheAccount());
}

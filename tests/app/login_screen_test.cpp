/*
 * Tests the login screen and its two field rules. The rules are checked as plain functions; the
 * screen is driven through a full app built by RootHarness. The fixture makes each captcha's
 * answer known, records every notice shown, and finds widgets by object name on the top screen, so
 * the tests click, type and read labels the way a user would. Backend behaviour comes from the
 * test server: faults such as once(held()) hold a request until it is released, answer() forces a
 * reply, and its mailbox gives the verification link.
 */
#include "support/await.h"
#include "root_harness.h"
#include "widget_checks.h"

#include "screens/login_screen.h"
#include "screens/main_app_screen.h"
#include "screens/terms_conditions_screen.h"
#include "utils/assets.h"
#include "widgets/focus_ring.h"
#include "widgets/math_captcha.h"
#include "widgets/notice_area.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <qcoro/qcoronetworkreply.h>

using tremolark::LoginScreen;
using tremolark::NoticeColor;
using tremolark::TremolarkApp;

namespace {

// A field's text and the message its rule gives (none: it passes).
struct RuleCase {
    const char *name;
    QString text;
    // nullopt means the rule accepts the text; otherwise it holds the exact message expected.
    std::optional<QString> message;
};

}  // namespace

TEST(EmailRule, AsciiAddressesWithADottedDomain) {
    using Case = RuleCase;
    const QString invalid = QStringLiteral("Please enter a valid email");
    const Case cases[] = {
        {"letters, digits, dot, dash and underscore", QStringLiteral("ada.Love-lace_99@mail.example.co"), std::nullopt},
        {"several labels after @", QStringLiteral("x@a.b-c.example.info"), std::nullopt},
        {"shortest", QStringLiteral("a@b.cd"), std::nullopt},
        {"dash in the last label", QStringLiteral("a@b.c-d"), std::nullopt},
        {"empty", QString(), QStringLiteral("Please enter your email")},
        {"plus before @", QStringLiteral("ada+news@example.com"), invalid},
        {"last label of 1", QStringLiteral("a@example.c"), invalid},
        {"last label of 5", QStringLiteral("a@example.abcde"), invalid},
        {"no dot after @", QStringLiteral("a@localhost"), invalid},
        {"space before", QStringLiteral(" a@example.com"), invalid},
        {"space after", QStringLiteral("a@example.com "), invalid},
        {"trailing line break", QStringLiteral("a@example.com\n"), invalid},
        {"letter outside ASCII", QStringLiteral("josé@example.com"), invalid},
        {"letter outside ASCII after @", QStringLiteral("a@exämple.com"), invalid},
        {"nothing before @", QStringLiteral("@example.com"), invalid},
        {"two @", QStringLiteral("a@b@example.com"), invalid},
        {"empty label", QStringLiteral("a@example..com"), invalid},
    };
    // Each failure is tagged with the case name, so one loop reports every case that goes wrong.
    for (const Case &c : cases)
        EXPECT_EQ(tremolark::emailRule(c.text), c.message) << c.name;
}

// Length is counted in UTF-16 code units. Each emoji here is a surrogate pair, so three emoji make
// six units and pass while two make four and fail. Each é is a single unit, so five of them fail.
// Blanks count like any other character.
TEST(PasswordRule, SixUtf16CodeUnitsAtLeast) {
    using Case = RuleCase;
    const QString tooShort = QStringLiteral("Password must be at least 6 characters");
    const Case cases[] = {
        {"empty", QString(), QStringLiteral("Please enter your password")},
        {"five", QStringLiteral("12345"), tooShort},
        {"six", QStringLiteral("123456"), std::nullopt},
        {"blanks count", QStringLiteral("      "), std::nullopt},
        {"three emoji are six code units", QStringLiteral("🎻🎹🎺"), std::nullopt},
        {"two emoji are four", QStringLiteral("🎻🎹"), tooShort},
        {"five accented letters", QStringLiteral("ééééé"), tooShort},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tremolark::passwordRule(c.text), c.message) << c.name;
}

namespace {

// Every captcha made during a test gets a problem it can answer: the k-th is (k + 1) + 1.
class KnownProblems : public tremolark::RandomSource {
public:
    explicit KnownProblems(int index) : m_index(index) {}
    // Only the first draw with bound 20 returns the index. Other bounds, and any later bound-20
    // draw, get 0, so all of the captcha's other random choices are fixed too. Because of the
    // short-circuit, m_draws counts only bound-20 draws.
    int nextInt(int bound) override {
        if (bound == 20 && m_draws++ == 0)
            return m_index;
        return 0;
    }
    // A fixed value for every floating draw keeps the rest of the captcha repeatable.
    double nextDouble() override { return 0.5; }

private:
    int m_index;
    int m_draws = 0;
};

}  // namespace

class LoginScreenTest : public RootHarness {
protected:
    void SetUp() override {
        RootHarness::SetUp();
        // Each new captcha gets the next index and bumps m_captchas. After k captchas, the latest
        // one is index k − 1, so its answer is k + 1: 2 after the first, 3 after the second.
        tremolark::MathCaptcha::setRandomFactory([this] { return std::make_unique<KnownProblems>(m_captchas++); });
        root = makeRoot();
        // ASSERT in SetUp stops the test body from running if the login screen never appears.
        ASSERT_NE(waitFor<LoginScreen>(*root), nullptr);
        // Every notice is recorded by its text, and lastNotice keeps the area's current notice so
        // that tests can check its color and duration.
        QObject::connect(&root->notices(), &tremolark::NoticeArea::noticeShown, [this](const QString &text) {
            notices << text;
            lastNotice = root->notices().current();
        });
    }

    void TearDown() override {
        // The factory lambda captures this, so it is reset before the fixture and root go away;
        // later tests then make captchas with the default source.
        tremolark::MathCaptcha::setRandomFactory({});
        root.reset();
        RootHarness::TearDown();
    }

    LoginScreen *login() { return shown<LoginScreen>(*root); }

    // Only the top screen is searched, so while the terms page is open none of the login widgets
    // can be found.
    template <typename T = QWidget>
    T *find(const char *name) {
        QWidget *top = root->topScreen();
        return top ? top->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // Whether the named widget is there and shown to the user.
    bool showing(const char *name) {
        QWidget *w = find(name);
        // Visibility is judged against the root window, so a widget inside a hidden part counts as
        // not showing even though the widget itself is set visible.
        return w && w->isVisibleTo(root.get());
    }
    QPushButton *mainButton() { return find<QPushButton>("authButton"); }
    QLineEdit *email() { return find<QLineEdit>("emailField"); }
    QLineEdit *password() { return find<QLineEdit>("passwordField"); }
    QCheckBox *termsCheckbox() { return find<QCheckBox>("termsCheckbox"); }

    // Presence and visibility are asserted first, so a missing or hidden button fails the test
    // with its name instead of clicking nothing or dereferencing null.
    void click(const char *name) {
        auto *button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisibleTo(root.get())) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Clearing first makes the field hold exactly the given text. keyClicks sends real key events,
    // so the screen's handlers for edited text run.
    static void type(QLineEdit *field, const QString &text) {
        field->clear();
        QTest::keyClicks(field, text);
    }
    void fill(const QString &address, const QString &secret = QString::fromLatin1(kPassword)) {
        type(email(), address);
        type(password(), secret);
    }
    // Sign-up mode with the terms ticked and the captcha solved.
    void readySignUp() {
        // The mode toggles only when the sign-up part is absent, so calling this in sign-up mode
        // does not switch back to sign-in.
        if (!find("signUpPart"))
            click("modeToggleButton");
        termsCheckbox()->setChecked(true);
        // m_captchas + 1 is the answer to the captcha made most recently (see SetUp). A stale
        // answer would leave the button disabled, and the ASSERT catches that.
        type(find<QLineEdit>("captchaAnswerField"), QString::number(m_captchas + 1));
        ASSERT_TRUE(mainButton()->isEnabled());
    }
    // Waits until the notice shows, then clears the area so that the next one shows at once.
    bool waitForNotice(const QString &text) {
        const bool seen = tremolark::testing::waitUntil([&] { return notices.contains(text); });
        root->notices().removeAll();
        return seen;
    }
    int linesOf(const QString &line) const { return log.count(line); }

    std::unique_ptr<TremolarkApp> root;
    QStringList notices;
    // Empty until the first notice shows; tests read it only after waiting for a notice.
    std::optional<tremolark::Notice> lastNotice;
    // The number of captchas made so far, read by readySignUp to work out the current answer.
    int m_captchas = 0;
};

// Checks sign-in mode first, then sign-up after one toggle. The named-control check runs in both
// modes because the sign-up controls exist only in sign-up mode.
TEST_F(LoginScreenTest, SignInModeLooksAsItShouldAndNamesItsControls) {
    EXPECT_EQ(find<QLabel>("loginTitle")->text(), QStringLiteral("Moss Wren's Tremolark"));
    EXPECT_EQ(find<QLabel>("loginTitle")->font().family(), QStringLiteral("MorrisRoman"));
    EXPECT_EQ(find<QLabel>("loginSubtitle")->text(), QStringLiteral("Classical Score Generation with AI"));
    EXPECT_EQ(mainButton()->text(), QStringLiteral("Sign In"));
    EXPECT_TRUE(mainButton()->isEnabled());
    EXPECT_EQ(find<QAbstractButton>("modeToggleButton")->text(), QStringLiteral("Don't have an account? Sign Up"));
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
    EXPECT_LE(find("loginCard")->width(), 450);
    EXPECT_EQ(find<QScrollArea>("loginScrollArea")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(find("loginScrollArea")->isAncestorOf(find("termsButton"))) << "fixed under the scrolling area";
    for (const char *absent : {"signUpPart", "verificationNotice", "errorBox", "emailFieldMessage"})
        EXPECT_FALSE(showing(absent)) << absent;
    widget_checks::expectNamedControls(login());

    click("modeToggleButton");
    EXPECT_EQ(mainButton()->text(), QStringLiteral("Sign Up"));
    EXPECT_EQ(find<QAbstractButton>("modeToggleButton")->text(), QStringLiteral("Already have an account? Sign In"));
    EXPECT_EQ(find<QAbstractButton>("termsLink")->text(), QStringLiteral("I agree to the Terms and License Agreement"));
    widget_checks::expectNamedControls(login());
}

TEST_F(LoginScreenTest, FieldRulesRunOnlyWhenTheButtonIsPressed) {
    // Typing alone must show no field message, since rules run only on a press.
    type(email(), QStringLiteral("not an address"));
    EXPECT_FALSE(showing("emailFieldMessage")) << "typing runs no rule";
    // One press with an invalid address and an empty password shows both messages at once.
    click("authButton");
    EXPECT_EQ(find<QLabel>("emailFieldMessage")->text(), QStringLiteral("Please enter a valid email"));
    EXPECT_EQ(find<QLabel>("passwordFieldMessage")->text(), QStringLiteral("Please enter your password"));
    EXPECT_TRUE(showing("emailFieldMessage"));
    EXPECT_TRUE(showing("passwordFieldMessage"));

    fill(QStringLiteral("ada@example.com"), QStringLiteral("12345"));
    // Second press: the address now passes and the password fails on length. Zero sign-in log
    // lines prove that no request was sent, and the button stays usable.
    click("authButton");
    EXPECT_FALSE(showing("emailFieldMessage"));
    EXPECT_EQ(find<QLabel>("passwordFieldMessage")->text(), QStringLiteral("Password must be at least 6 characters"));
    EXPECT_EQ(linesOf(QStringLiteral("🔑 AuthProvider: Signing in with email...")), 0) << "no request was made";
    EXPECT_TRUE(mainButton()->isEnabled());
}

TEST_F(LoginScreenTest, SignUpNeedsTheTermsAndTheLastCaptchaReportRight) {
    click("modeToggleButton");
    auto *warning = find<QLabel>("termsWarning");
    auto *answer = find<QLineEdit>("captchaAnswerField");
    EXPECT_EQ(warning->text(), QStringLiteral("⚠️ Please accept the Terms to continue"));

    struct Step {
        const char *name;
        bool terms;
        QString answer;
        bool enabled;
    };
    const QString right = QStringLiteral("2");  // the first captcha asks 1 + 1
    // The steps run in order on one screen, and each changes only what differs from the step
    // before, so they test transitions. The button is enabled only when the terms are ticked and
    // the right answer is given together, and the warning shows exactly while the terms are
    // unticked.
    for (const Step &s : {Step{"nothing yet", false, QString(), false}, Step{"terms only", true, QString(), false},
                          Step{"captcha only", false, right, false}, Step{"both", true, right, true},
                          Step{"answer changed to a wrong one", true, QStringLiteral("3"), false},
                          Step{"right again", true, right, true}, Step{"terms unticked", false, right, false}}) {
        if (termsCheckbox()->isChecked() != s.terms)
            QTest::mouseClick(termsCheckbox(), Qt::LeftButton);
        ASSERT_EQ(termsCheckbox()->isChecked(), s.terms) << s.name;
        if (answer->text() != s.answer)
            type(answer, s.answer);
        EXPECT_EQ(mainButton()->isEnabled(), s.enabled) << s.name;
        EXPECT_EQ(warning->isVisibleTo(root.get()), !s.terms) << s.name;
    }
}

TEST_F(LoginScreenTest, ToggleKeepsTheTextsResetsTheFlagsAndShowsANewProblem) {
    fill(QStringLiteral("ada@example.com"), QStringLiteral("typed-password"));
    readySignUp();
    // A QPointer goes null once the old captcha widget is deleted. The wait further down relies on
    // this, since the deletion may be deferred.
    QPointer<QWidget> firstCaptcha = find("mathCaptcha");

    click("modeToggleButton");
    EXPECT_FALSE(find("signUpPart") && showing("signUpPart")) << "the captcha leaves with sign-up mode";
    EXPECT_EQ(email()->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(password()->text(), QStringLiteral("typed-password"));
    // Back in sign-in mode, the button is enabled with neither the terms nor a captcha.
    EXPECT_TRUE(mainButton()->isEnabled());

    // Entering sign-up again clears the tick and makes a second captcha (index 1, problem 2 + 1),
    // so the button starts disabled.
    click("modeToggleButton");
    EXPECT_FALSE(termsCheckbox()->isChecked());
    EXPECT_FALSE(mainButton()->isEnabled());
    EXPECT_TRUE(tremolark::testing::waitUntil([&] { return firstCaptcha.isNull(); }));
    auto *answer = find<QLineEdit>("captchaAnswerField");
    EXPECT_TRUE(answer->text().isEmpty());
    termsCheckbox()->setChecked(true);
    type(answer, QStringLiteral("2"));
    EXPECT_FALSE(mainButton()->isEnabled()) << "the old problem's answer";
    type(answer, QStringLiteral("3"));
    EXPECT_TRUE(mainButton()->isEnabled()) << "the new problem is 2 + 1";
}

TEST_F(LoginScreenTest, MainButtonIsDisabledWithASpinnerWhileTheRequestRuns) {
    // A verified account, so the wrong password is the only reason the first attempt fails.
    addAccount("cal@example.com", true);
    fill(QStringLiteral("cal@example.com"), QStringLiteral("wrong-password"));
    click("authButton");
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return showing("errorBox"); }));
    EXPECT_EQ(find<QLabel>("errorText")->text(),
              QStringLiteral("🙀 Oops! Wrong password! Even cats forget where they buried their treats sometimes..."));
    EXPECT_EQ(find<QLabel>("errorTitle")->text(), QStringLiteral("Login Error"));
    EXPECT_TRUE(mainButton()->isEnabled());

    // The answer waits until the checks of the running state are done.
    server().setFault("accounts:signInWithPassword", once(held()));
    click("authButton");
    EXPECT_FALSE(mainButton()->isEnabled());
    EXPECT_TRUE(mainButton()->text().isEmpty());
    EXPECT_TRUE(showing("authSpinner"));
    EXPECT_FALSE(showing("errorBox")) << "the next attempt clears the stored text";
    // Neither a second click nor Return starts another request.
    QTest::mouseClick(mainButton(), Qt::LeftButton);
    QTest::keyClick(password(), Qt::Key_Return);
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return server().waitingRequests() == 1; }));
    EXPECT_FALSE(mainButton()->isEnabled());
    // The held request then gets its normal reply, the wrong password again, so the error box
    // comes back.
    server().releaseHeld();
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return showing("errorBox"); }));
    // Two attempts in all, the first failed one and the held one; the extra click and Return added
    // no log line.
    EXPECT_EQ(linesOf(QStringLiteral("🔑 AuthProvider: Signing in with email...")), 2);
    EXPECT_TRUE(mainButton()->isEnabled());
    EXPECT_EQ(mainButton()->text(), QStringLiteral("Sign In"));
    EXPECT_FALSE(showing("authSpinner"));
}

TEST_F(LoginScreenTest, UnverifiedSignInShowsTheNoticeNotTheErrorBox) {
    addAccount("dee@example.com", false);
    fill(QStringLiteral("dee@example.com"));
    click("authButton");
    // Also waiting for the button to come back enabled ensures the request has finished, not just
    // that the notice appeared.
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return showing("verificationNotice") && mainButton()->isEnabled(); }));
    // The provider still keeps an error message about verification; the screen routes it to the
    // notice instead of the box.
    EXPECT_TRUE(root->authProvider().errorMessage()->contains(QStringLiteral("verification")));
    EXPECT_FALSE(showing("errorBox")) << "a message about verification never shows in the box";
    EXPECT_FALSE(find("signUpPart")) << "still in sign-in mode";
    EXPECT_EQ(find<QLabel>("verificationTitle")->text(), QStringLiteral("📧 Check your email!"));
    EXPECT_EQ(find<QLabel>("verificationAddress")->text(),
              QStringLiteral("We sent a verification link to dee@example.com"));
    EXPECT_EQ(find<QLabel>("spamTitle")->text(), QStringLiteral("⚠️ Check your SPAM folder!"));
    EXPECT_EQ(find<QLabel>("spamText")->text(),
              QStringLiteral("Verification emails sometimes go to spam. Mark as \"Not Spam\" if found there."));
    EXPECT_EQ(find<QLabel>("verificationActivate")->text(),
              QStringLiteral("Click the link in the email to activate your account"));
    EXPECT_EQ(find("verificationNotice")->accessibleName(), QStringLiteral("📧 Check your email!"));
    EXPECT_NE(shown<LoginScreen>(*root), nullptr);
    widget_checks::expectNamedControls(login());
}

TEST_F(LoginScreenTest, SignUpToTheGenerationScreen) {
    readySignUp();
    fill(QStringLiteral("eve@example.com"));
    // A QPointer shows afterwards that the same screen object is still shown, not a rebuilt one.
    QPointer<LoginScreen> screen = login();
    click("authButton");
    const QString sent = QStringLiteral("📧 Verification email sent to eve@example.com! Check spam folder.");
    ASSERT_TRUE(waitForNotice(sent));
    EXPECT_EQ(lastNotice->color, NoticeColor::Success);
    // Success notices of this kind stay for six seconds.
    EXPECT_EQ(lastNotice->duration, 6s);
    // The new account is signed out again; the screen stays in sign-up mode, fields filled.
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return linesOf(QStringLiteral("✅ AuthProvider: Signed out successfully")) == 1; }));
    EXPECT_FALSE(root->authProvider().user().has_value());
    EXPECT_TRUE(root->authProvider().needsVerification());
    EXPECT_EQ(login(), screen.data());
    EXPECT_TRUE(termsCheckbox()->isChecked()) << "a completed sign-up leaves the checkbox";
    EXPECT_EQ(email()->text(), QStringLiteral("eve@example.com"));
    EXPECT_TRUE(showing("verificationNotice"));
    EXPECT_FALSE(showing("errorBox"));
    click("modeToggleButton");
    EXPECT_TRUE(showing("verificationNotice")) << "in sign-in mode through needsVerification";

    // The link from the stand-in's mailbox.
    std::string link;
    for (const devserver::Mail &mail : server().mails())
        if (mail.to == "eve@example.com")
            link = mail.link;
    ASSERT_FALSE(link.empty());
    // Fetching the link over HTTP is what verifies the account on the test server; anything but
    // 200 stops the test.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(QString::fromStdString(link)))));
    tremolark::testing::await(qCoro(reply.get()).waitForFinished());
    ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

    // Once verified, the same filled fields sign in and lead to the main app screen.
    click("authButton");
    EXPECT_NE(waitFor<tremolark::MainAppScreen>(*root), nullptr);
}

TEST_F(LoginScreenTest, ToggleDuringASignUpDoesNotStopIt) {
    readySignUp();
    fill(QStringLiteral("fay@example.com"));
    // The sign-up request is held, so the toggle happens while it is still running.
    server().setFault("accounts:signUp", once(held()));
    click("authButton");
    click("modeToggleButton");
    EXPECT_FALSE(find("signUpPart") && showing("signUpPart"));
    EXPECT_FALSE(mainButton()->isEnabled()) << "the sign-up still runs";
    // While running, the button's text is empty (see the spinner test), yet its accessible name
    // already follows the new mode.
    EXPECT_EQ(mainButton()->accessibleName(), QStringLiteral("Sign In"));
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return server().waitingRequests() == 1; }));
    server().releaseHeld();
    ASSERT_TRUE(waitForNotice(QStringLiteral("📧 Verification email sent to fay@example.com! Check spam folder.")));
    // Registration ends by signing the new account out, which is why the verification notice shows
    // in sign-in mode.
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !root->authProvider().user(); })) << "signed out after registration";
    EXPECT_TRUE(showing("verificationNotice"));
    EXPECT_TRUE(mainButton()->isEnabled());
    EXPECT_EQ(mainButton()->text(), QStringLiteral("Sign In"));
}

TEST_F(LoginScreenTest, MailActionsWithAndWithoutAnAddress) {
    addAccount("gus@example.com", true);
    // Blanks alone count as no address: a failure notice, and no mail is sent.
    type(email(), QStringLiteral("   "));
    click("forgotPasswordButton");
    EXPECT_EQ(notices.value(0), QStringLiteral("Enter your email to reset password"));
    EXPECT_EQ(lastNotice->color, NoticeColor::Failure);
    root->notices().removeAll();
    EXPECT_TRUE(server().mails().empty()) << "nothing was sent";

    // The leading blank is dropped before sending, since the mail goes to the bare address.
    type(email(), QStringLiteral(" gus@example.com"));
    click("forgotPasswordButton");
    ASSERT_TRUE(waitForNotice(QStringLiteral("Password reset email sent to gus@example.com")));
    EXPECT_EQ(lastNotice->color, NoticeColor::Success);
    ASSERT_EQ(server().mails().size(), 1u);
    EXPECT_EQ(server().mails()[0].to, "gus@example.com");

    // The resend goes to the refused account, with the field's text: once empty, which the
    // backend refuses, and once with the address.
    addAccount("hal@example.com", false);
    fill(QStringLiteral("hal@example.com"));
    click("authButton");
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return showing("verificationNotice") && mainButton()->isEnabled(); }));
    email()->clear();
    click("resendVerificationButton");
    // The third notice is the resend failure, after the two from the reset attempts.
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return notices.size() == 3; }));
    EXPECT_TRUE(notices.last().startsWith(QStringLiteral("❌ Failed to resend email: Exception: HTTP 400: "))) << notices.last().toStdString();
    EXPECT_EQ(lastNotice->color, NoticeColor::Failure);
    // Exactly one resend attempt is logged so far; the second comes with the address.
    EXPECT_EQ(linesOf(QStringLiteral("📧 AuthProvider: Resending custom verification email...")), 1);

    type(email(), QStringLiteral("hal@example.com"));
    click("resendVerificationButton");
    ASSERT_TRUE(waitForNotice(QStringLiteral("📧 Verification email sent again!")));
    EXPECT_EQ(lastNotice->color, NoticeColor::Success);
    EXPECT_EQ(server().mails().back().to, "hal@example.com");
}

TEST_F(LoginScreenTest, SignUpWhoseMailFailedStillCompletes) {
    readySignUp();
    // The server makes the mail endpoint answer 500, while account creation still succeeds.
    server().setFault("sendCustomVerificationEmail", answer(500, "mail service down"));
    fill(QStringLiteral("ivy@example.com"));
    click("authButton");
    // The account exists though its mail failed: green notice, failure text in the box.
    ASSERT_TRUE(waitForNotice(QStringLiteral("📧 Verification email sent to ivy@example.com! Check spam folder.")));
    EXPECT_TRUE(tremolark::testing::waitUntil([&] { return showing("errorBox"); }));
    EXPECT_EQ(find<QLabel>("errorText")->text(),
              QStringLiteral("🐱 Account created but email sending failed. Please contact support."));
    // Even with the failed mail, the account ends up signed out and the verification notice shows.
    EXPECT_TRUE(tremolark::testing::waitUntil([&] { return !root->authProvider().user(); }));
    EXPECT_TRUE(showing("verificationNotice"));
}

TEST_F(LoginScreenTest, BothTermsLinksOpenThePageAndBothControlsReturnUnchanged) {
    fill(QStringLiteral("jo@example.com"), QStringLiteral("kept-password"));
    struct Case {
        const char *link;
        const char *close;
        bool ticked;
    };
    // The four cases cover both links with both ways of closing, ticked and unticked, so each link
    // is paired once with each close button.
    for (const Case &c : {Case{"termsButton", "termsBackButton", false}, Case{"termsLink", "termsUnderstandButton", false},
                          Case{"termsLink", "termsBackButton", true}, Case{"termsButton", "termsUnderstandButton", true}}) {
        // Called each round, it toggles only if sign-up mode was lost and solves the current
        // captcha again.
        readySignUp();
        // Overrides the tick readySignUp set, so the unticked cases check that a false state also
        // survives.
        termsCheckbox()->setChecked(c.ticked);
        const bool enabled = mainButton()->isEnabled();
        click(c.link);
        ASSERT_NE(qobject_cast<tremolark::TermsConditionsScreen *>(root->topScreen()), nullptr) << c.link;
        click(c.close);
        ASSERT_NE(shown<LoginScreen>(*root), nullptr);
        // The top screen is the router again, so no terms page is left stacked.
        EXPECT_EQ(root->topScreen(), static_cast<QWidget *>(root->router())) << c.close;
        EXPECT_EQ(termsCheckbox()->isChecked(), c.ticked) << c.link << " then " << c.close;
        EXPECT_EQ(mainButton()->isEnabled(), enabled);
        EXPECT_EQ(email()->text(), QStringLiteral("jo@example.com"));
        EXPECT_EQ(password()->text(), QStringLiteral("kept-password"));
    }
}

// The banner's picture is made at its first paint, for its size, and is the drawn parchment when
// the pictures are missing.
TEST_F(LoginScreenTest, TheBannerIsMadeAtItsSizeAndFallsBackToTheDrawnParchment) {
    // A fresh screen is built for each picture, since the banner is made at its first paint. It is
    // deleted before returning, so only the image is kept.
    const auto bannerOf = [this] {
        auto *screen = new LoginScreen(root->router());
        screen->resize(1280, 920);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen->window()));
        QWidget *banner = screen->findChild<QWidget *>(QStringLiteral("loginBanner"));
        EXPECT_EQ(banner->width(), 450) << "a card of full width";
        const QImage shot = banner->grab().toImage();
        delete screen;
        return shot;
    };
    const QImage atPaint = bannerOf();

    const QTemporaryDir empty;
    // An empty temporary folder leaves the pictures missing, which forces the drawn fallback.
    tremolark::Assets::setFolder(empty.path());
    const QImage drawn = bannerOf();
    tremolark::Assets::setFolder(QString());
    // One sample in the middle, a third of the way down, must be more red than blue for a brown
    // parchment, and the whole image must differ from the one drawn with the pictures present.
    const QColor middle = drawn.pixelColor(drawn.width() / 2, drawn.height() / 3);
    EXPECT_GT(middle.red(), middle.blue()) << "parchment brown";
    EXPECT_FALSE(drawn == atPaint);
}

TEST_F(LoginScreenTest, TheAddressHasTheFocusAtOpeningAndTabFollowsTheScreenInBothModes) {
    // The window must be active before focus and the focus ring can be checked.
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    EXPECT_EQ(QApplication::focusWidget(), email()) << "the screen opens waiting for the address";
    EXPECT_EQ(tremolark::FocusRing::ringed(), email());
    // Seven stops, ending back at the address, show that the cycle closes with no stop on the
    // scroll area.
    EXPECT_EQ(widget_checks::tabOrder(7), (QStringList{"emailField", "passwordField", "forgotPasswordButton", "authButton",
                                                       "modeToggleButton", "termsButton", "emailField"}))
        << "no Tab stop on the scrolling area";

    click("modeToggleButton");
    // Focus is moved back to the address so the sign-up tab walk starts from the same place.
    email()->setFocus(Qt::TabFocusReason);
    // The sign-up part, made later, takes its place before the main button (disabled for now).
    EXPECT_EQ(widget_checks::tabOrder(10),
              (QStringList{"emailField", "passwordField", "forgotPasswordButton", "termsCheckbox", "termsLink",
                           "captchaRefreshButton", "captchaAnswerField", "modeToggleButton", "termsButton", "emailField"}));

    // The ring around a field, a check box, a link on the card and one on the dark page.
    for (const char *name : {"emailField", "termsCheckbox", "modeToggleButton", "termsButton"}) {
        QWidget *control = find(name);
        // At least 95% of the ring must be drawn around each control.
        EXPECT_GE(widget_checks::focusRingCoverage(root.get(), control, tremolark::FocusRing::kReach), 0.95) << name;
    }
}

// An address of 64 characters before "@" has no place to break: it breaks anywhere in the
// notice, which stays as wide as the card.
TEST_F(LoginScreenTest, ALongAddressWrapsAnywhereInTheVerificationNotice) {
    // Sixty-four letters before "@example.com" leave the address with no natural break point.
    const QString address = QString(64, QLatin1Char('a')) + QStringLiteral("@example.com");
    addAccount(address.toStdString(), false);
    fill(address);
    click("authButton");
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return showing("verificationNotice") && mainButton()->isEnabled(); }));
    auto *line = find<QLabel>("verificationAddress");
    EXPECT_EQ(line->text(), QStringLiteral("We sent a verification link to ") + address);
    // If the label has an accessible name, it must equal the visible text.
    EXPECT_EQ(line->accessibleName().isEmpty() ? line->text() : line->accessibleName(), line->text());
    // Once the notice is laid out: the address itself broken over lines.
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return line->height() >= 3 * line->fontMetrics().height(); }))
        << line->height();
    QWidget *card = find("loginCard");
    EXPECT_LE(card->width(), 450);
    // The label's right edge, mapped into the card, must lie within the card's width.
    EXPECT_LE(line->mapTo(card, QPoint(line->width(), 0)).x(), card->width()) << "inside the card";
    EXPECT_EQ(find<QScrollArea>("loginScrollArea")->horizontalScrollBar()->maximum(), 0) << "nothing scrolls sideways";
}

// A double click on the bottom link: its first click opens the terms, its second lands on the
// page's "I Understand", which must not close the page again.
TEST_F(LoginScreenTest, ADoubleClickOnTheTermsLinkLeavesTheTermsOpen) {
    QWidget *link = find("termsButton");
    const QPoint at = link->mapTo(root.get(), link->rect().center());
    // A double click at the link's centre, sent to the window so that the second press is
    // delivered to whatever sits there by then.
    QTest::mouseDClick(root->windowHandle(), Qt::LeftButton, {}, at);
    QWidget *terms = qobject_cast<tremolark::TermsConditionsScreen *>(root->topScreen());
    ASSERT_NE(terms, nullptr);
    // Without this check, a second press that missed the page's button would let the test pass
    // without testing anything.
    ASSERT_EQ(root->childAt(at), terms->findChild<QWidget *>(QStringLiteral("termsUnderstandButton")))
        << "the second press did land on the page's button";
    // Lets any deferred reaction to the second press run before the top screen is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(root->topScreen(), terms);
    // A click of its own still closes it.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(root->topScreen(), static_cast<QWidget *>(root->router()));
}

TEST_F(LoginScreenTest, WhileANoticeShowsTheTermsLinkStandsAboveIt) {
    QWidget *link = find("termsButton");
    // The link's place is recorded before any notice shows, to compare with once the notice is
    // gone.
    const QRect alone(link->mapTo(root.get(), QPoint(0, 0)), link->size());
    // A long address in the notice forces it to wrap, which makes it tall enough to reach the
    // link.
    root->notices().showNotice({QStringLiteral("📧 Verification email sent to ") + QString(64, QLatin1Char('b')) +
                                    QStringLiteral("@example.com! Check spam folder."),
                                NoticeColor::Success});
    const auto place = [&] { return QRect(link->mapTo(root.get(), QPoint(0, 0)), link->size()); };
    // Waits until the link has moved clear of the notice's area, since layout may take a few event
    // passes.
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !place().intersects(root->notices().geometry()); }))
        << "covered by the notice";
    EXPECT_EQ(root->childAt(place().center()), link) << "a click reaches it";
    EXPECT_LE(root->notices().width(), root->width()) << "the long address wraps in the notice too";
    root->notices().removeAll();
    // Once the notice is removed, the link returns to exactly where it started.
    EXPECT_TRUE(tremolark::testing::waitUntil([&] { return place() == alone; })) << "back down once it has gone";
}

/*
 * Tests the account menu on the generation screen by building a real TremolarkApp root whose auth
 * and music providers talk to the test server, and recording the text of every notice the root's
 * notice area shows. Each test first calls startSignedIn or startRoot; the helpers and the
 * account_menu and accessible_tree drivers then reach the menu by mouse, keyboard or accessibility
 * actions. Outcomes are checked in four places: the server's store, mails and held requests; the
 * provider's user and error message; the router's current screen; and the recorded notices.
 * TearDown destroys the root and runs its deferred deletions before the harness tears down.
 */
#include "accessible_tree.h"
#include "account_menu_driver.h"
#include "auth_harness.h"

#include "providers/music_generation_provider.h"
#include "screens/app_initializer.h"
#include "screens/login_screen.h"
#include "screens/main_app_screen.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "widgets/activity_spinner.h"
#include "widgets/notice_area.h"
#include "widgets/overlay_dialog.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>

using tremolark::AccountMenuButton;
using tremolark::MainAppScreen;
using tremolark::Menu;
using tremolark::NoticeColor;
using tremolark::OverlayDialog;
using tremolark::TremolarkApp;
using tremolark::testing::waitUntil;

namespace {

// kUid is the uid under which the tests look up the account that addAccount(kEmail) creates.
// kOther is a second address, used either to sign in someone else or to send a reset from outside
// the menu.
constexpr const char *kEmail = "gus@example.com";
constexpr const char *kUid = "uid-gus";
constexpr const char *kOther = "ivy@example.com";

// The text of the progress notice a confirmed deletion shows first. It is compared exactly against
// both `shown` and the current notice.
const QString kDeleting = QStringLiteral("Deleting account...");

}  // namespace

// The generation screen of a real root against the stand-in, with every notice recorded as
// it is shown.
class AccountMenu : public AuthHarness {
protected:
    // The root goes first so that its screens and providers are gone before the harness below them
    // is torn down.
    void TearDown() override {
        root.reset();
        // Request clients go with deleteLater; their connections would hold the stand-in's stop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The base teardown runs last, after nothing of the app is left to reach it.
        AuthHarness::TearDown();
    }

    // The app starts with the user remembered, as after an earlier sign-in.
    void startSignedIn() {
        // The account is put on the server and remembered before the root exists, so the root
        // finds a signed-in user when it starts.
        addAccount(kEmail, true);
        rememberSignedIn(kEmail);
        startRoot();
    }

    void startRoot() {
        // Each factory builds its provider against the harness's backend settings, and the auth
        // provider also gets the fast timings.
        root = std::make_unique<TremolarkApp>(TremolarkApp::ServiceFactories{
            [this] { return std::make_unique<tremolark::AuthProvider>(fastTimings(), backendSettings()); },
            [this] { return std::make_unique<tremolark::MusicGenerationProvider>(backendSettings()); }});
        // The root is the connection's context, so the recording stops when the root goes. `shown`
        // keeps every text in order, including notices that were replaced later; a notice that was
        // queued but never shown is not in it.
        QObject::connect(&root->notices(), &tremolark::NoticeArea::noticeShown, root.get(),
                         [this](const QString &text) { shown << text; });
        root->resize(1280, 800);
        root->show();
        // An ASSERT inside a void helper returns only from the helper. That is why callers check
        // HasFatalFailure right after calling it.
        ASSERT_TRUE(waitUntil([&] { return screen() != nullptr; }));
    }

    // Null whenever the router shows anything other than the generation screen, for example the
    // sign-in screen after a sign-out.
    MainAppScreen *screen() const { return qobject_cast<MainAppScreen *>(root->router()->currentScreen()); }
    tremolark::AuthProvider &accountService() { return root->authProvider(); }
    tremolark::NoticeArea &notices() { return root->notices(); }

    // Counts only mails addressed to `address`, so mails sent earlier to other addresses do not
    // change the count.
    std::size_t mailsTo(const std::string &address) {
        const auto mails = server().mails();
        return std::count_if(mails.begin(), mails.end(), [&](const devserver::Mail &m) { return m.to == address; });
    }

    // Found by object name anywhere under the root; null once the dialog has been deleted.
    OverlayDialog *deletionDialog() const { return root->findChild<OverlayDialog *>(QStringLiteral("deleteAccountDialog")); }

    // Chooses "Delete Account" in the menu and returns the dialog it opened.
    OverlayDialog *askToDelete() {
        account_menu::chooseOn(screen(), QStringLiteral("deleteAccountEntry"));
        // A dialog that exists but is hidden counts as not opened, so the caller's ASSERT_NE fails
        // rather than testing a dialog nobody can see.
        OverlayDialog *dialog = deletionDialog();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    // A click where the window system puts it: the window finds the widget under the pointer.
    void clickThroughWindow(QWidget *target) const {
        ASSERT_NE(target, nullptr);
        // Sending the click to the QWindow, not to the widget, lets Qt's hit-testing pick the
        // receiver. Anything lying over `target`, such as the overlay, would receive the click
        // instead.
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, target->mapTo(root.get(), target->rect().center()));
    }

    void expectOnlyNotice(const QString &text, NoticeColor color, std::chrono::milliseconds duration) {
        // The ASSERT returns from the helper before the other checks dereference an empty
        // optional.
        ASSERT_TRUE(notices().current().has_value());
        EXPECT_EQ(notices().current()->text, text);
        EXPECT_EQ(notices().current()->color, color);
        EXPECT_EQ(notices().current()->duration, duration);
        EXPECT_FALSE(notices().current()->spinner);
        // A non-zero count means a later notice is waiting behind this one.
        EXPECT_EQ(notices().waiting(), 0u) << "nothing queued behind it";
        EXPECT_TRUE(notices().isVisible());
    }

    // Reddish pixels in a part of a picture.
    static int redPixels(const QImage &image, const QRect &area) {
        // A pixel counts when its red channel exceeds the larger of green and blue by more than
        // 60. For example, (200, 40, 50) counts because 200 - 50 = 150, while (200, 150, 140) does
        // not because 200 - 150 = 50. The comparison adds 1 or 0 to the count.
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() - std::max(c.green(), c.blue()) > 60;
            }
        return count;
    }

    // The first entry reads "User: Unknown", and "Reset Password" sends nothing and says nothing.
    void expectUnknownAndResetSendsNothing(QWidget *onScreen) {
        ASSERT_NE(onScreen, nullptr);
        Menu *menu = account_menu::open(onScreen);
        ASSERT_NE(menu, nullptr);
        // Opening the menu is what reads the user, so the text is checked on a freshly opened
        // menu.
        EXPECT_EQ(account_menu::entry(menu, QStringLiteral("accountUserEntry"))->text(), QStringLiteral("User: Unknown"));
        account_menu::choose(menu, QStringLiteral("resetPasswordEntry"));
        // choose() asserts inside itself, so a fatal failure there has to be checked here before
        // going on.
        ASSERT_FALSE(HasFatalFailure());

        // A reset of another address, sent after it, arrives and is the only one; and the
        // service was asked for none, not even one that the stand-in refused.
        addAccount(kOther, true);
        // This reset goes through the auth client directly. If the menu's reset had reached the
        // server as well, there would be two mails or two codes.
        tremolark::testing::await(auth().sendPasswordResetEmail(QString::fromLatin1(kOther)));
        EXPECT_EQ(server().mails().size(), 1u);
        EXPECT_EQ(mailsTo(kOther), 1u);
        EXPECT_EQ(server().oobCodes().size(), 1u);
        EXPECT_FALSE(log.containsPart(QStringLiteral("AuthProvider: Password reset email sent to")));
        EXPECT_FALSE(log.containsPart(QStringLiteral("AuthProvider: Failed to send password reset email")));
        // Not even a failure notice: the menu's reset is dropped without showing anything.
        EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
    }

    // Chooses the entry with its request held at `route`, signs out elsewhere so that the
    // router takes the screen away, then lets the request go on: no result notice follows.
    void expectNothingShownOnceTheScreenHasGone(const char *route, const char *entry, bool confirm,
                                                const QString &serviceDone) {
        startSignedIn();
        ASSERT_FALSE(HasFatalFailure());
        // Only the first request to `route` is held, so the service has started its call and
        // cannot finish until releaseHeld.
        server().setFault(route, once(held()));
        QPointer<MainAppScreen> mainScreen(screen());
        // When `confirm` is set, the next OverlayDialog is answered in advance, so choosing the
        // entry goes straight on to its request without a click.
        if (confirm)
            OverlayDialog::setNextAnswer(1);
        account_menu::chooseOn(screen(), QString::fromLatin1(entry));
        // The wait ensures the screen's request is in flight before the screen is taken away.
        ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
        // For a deletion this snapshot already holds the progress notice; only what comes after it
        // must stay absent.
        const QStringList before = shown;

        // The sign-out goes through the auth client, not the menu, so nothing on the screen takes
        // part in it.
        tremolark::testing::await(auth().signOut());
        ASSERT_TRUE(waitUntil([&] { return mainScreen.isNull(); }));
        server().releaseHeld();
        // The service's line comes just before the screen's own steps would.
        ASSERT_TRUE(waitUntil([&] { return log.containsPart(serviceDone); }));
        // The service logged its result above, yet the screen added no notice after it.
        EXPECT_EQ(shown, before);
    }

    std::unique_ptr<TremolarkApp> root;
    QStringList shown;
};

TEST_F(AccountMenu, NamesTheUserSignedInWhenItOpensAndOffersThreeActions) {
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    AccountMenuButton *button = account_menu::button(screen());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Account"));
    EXPECT_EQ(button->accessibleName(), button->toolTip());
    const QWidget *bar = screen()->findChild<QWidget *>(QStringLiteral("topBar"));
    // The button's left edge must lie past three quarters of the bar. With a 1280 px bar that
    // means x > 960.
    EXPECT_GT(button->mapTo(bar, QPoint(0, 0)).x(), bar->width() * 3 / 4) << "at the right end of the top bar";

    Menu *menu = account_menu::open(screen());
    ASSERT_NE(menu, nullptr);
    struct Entry {
        const char *name;  // null: a divider
        QString text;
        bool enabled;
        bool icon;
    };
    // Seven actions in all, with a divider between each pair of entries. The first entry only
    // names the user, so it is disabled and has no icon.
    const Entry expected[] = {
        {"accountUserEntry", QStringLiteral("User: ") + kEmail, false, false},
        {nullptr, {}, false, false},
        {"resetPasswordEntry", QStringLiteral("Reset Password"), true, true},
        {nullptr, {}, false, false},
        {"signOutEntry", QStringLiteral("Sign Out"), true, true},
        {nullptr, {}, false, false},
        {"deleteAccountEntry", QStringLiteral("Delete Account"), true, true},
    };
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(expected)));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(accessible, nullptr);
    // The menu's accessible children match the actions one to one, dividers included, so child i
    // can be read against expected[i].
    ASSERT_EQ(accessible->childCount(), actions.size());
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const Entry &e = expected[i];
        SCOPED_TRACE(e.name ? e.name : "divider");
        EXPECT_EQ(actions[i]->isSeparator(), e.name == nullptr);
        if (!e.name)
            continue;
        EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(e.name));
        EXPECT_EQ(actions[i]->text(), e.text);
        EXPECT_EQ(actions[i]->isEnabled(), e.enabled);
        EXPECT_EQ(!actions[i]->icon().isNull(), e.icon);
        EXPECT_EQ(accessible->child(static_cast<int>(i))->text(QAccessible::Name), e.text);
    }

    // Icon and text of "Delete Account" in red, nothing red in the entries above it.
    const QImage shot = menu->grab().toImage();
    const auto rowParts = [&](const char *name) {
        const QRect row = menu->actionGeometry(account_menu::entry(menu, QString::fromLatin1(name)));
        // Each row is split into a fixed 40 px icon part on the left and the rest as text, which
        // is why the thresholds differ: 10 red pixels for the icon, 30 for the text.
        const QRect iconPart(row.left(), row.top(), 40, row.height());
        return std::pair{iconPart, QRect(row.left() + 40, row.top(), row.width() - 40, row.height())};
    };
    const auto [deleteIcon, deleteText] = rowParts("deleteAccountEntry");
    EXPECT_GT(redPixels(shot, deleteIcon), 10);
    EXPECT_GT(redPixels(shot, deleteText), 30);
    for (const char *plain : {"accountUserEntry", "resetPasswordEntry", "signOutEntry"}) {
        const auto [icon, text] = rowParts(plain);
        // Zero, not merely fewer: any reddish pixel in a plain entry fails.
        EXPECT_EQ(redPixels(shot, icon) + redPixels(shot, text), 0) << plain;
    }

    // A click on a disabled entry neither closes the menu nor does anything.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[0]).center());
    EXPECT_TRUE(menu->isVisible());
    QPointer<Menu> first(menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    // A QPointer becomes null only on deletion, so this checks that the menu is discarded and not
    // merely hidden.
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); })) << "a closed menu is discarded";

    // A click on the button while its menu is open closes the menu, and opens none again.
    menu = account_menu::open(screen());
    ASSERT_NE(menu, nullptr);
    QPointer<Menu> second(menu);
    // The click goes through the window at the button's centre, the same way a user's click
    // reaches it while the popup is open.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, button->mapTo(root.get(), button->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return second.isNull(); }));
    EXPECT_EQ(button->openedMenu(), nullptr);

    // Another user signs in meanwhile: the same screen, and the menu names the new one.
    QPointer<MainAppScreen> same(screen());
    addAccount(kOther, true);
    // Signed in as kOther without a sign-out first, so the router has no reason to replace the
    // screen.
    tremolark::testing::await(auth().signInWithEmailAndPassword(QString::fromLatin1(kOther), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(waitUntil([&] {
        return accountService().user() && accountService().user()->email() == QString::fromLatin1(kOther);
    }));
    // The screen is the same object, so the new address can only come from the menu reading the
    // user again when it opens.
    ASSERT_EQ(screen(), same.data());
    menu = account_menu::open(screen());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(account_menu::entry(menu, QStringLiteral("accountUserEntry"))->text(), QStringLiteral("User: ") + kOther);
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(AccountMenu, AUserWithoutAnAddressIsUnknownAndResetSendsNothing) {
    addAccount(kEmail, true);
    tremolark::testing::await(auth().signInWithEmailAndPassword(QString::fromLatin1(kEmail), QString::fromLatin1(kPassword)));
    // The account is copied, its address cleared, and it is stored back, leaving the signed-in uid
    // without an email.
    devserver::Account account = *server().store().accountByUid(kUid);
    account.email.clear();
    server().store().putAccount(account);
    // The service restarts with the altered store before the root exists, so the root starts with
    // a user that has no address.
    restartFirebase();
    startRoot();
    ASSERT_FALSE(HasFatalFailure());
    // A user is present, so "Unknown" has to come from the missing address and not from an absent
    // user.
    ASSERT_TRUE(accountService().user().has_value());
    expectUnknownAndResetSendsNothing(screen());
}

TEST_F(AccountMenu, NobodySignedInIsUnknownAndResetSendsNothing) {
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    tremolark::testing::await(auth().signOut());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<tremolark::LoginScreen *>(root->router()->currentScreen()); }));
    // The screen made while nobody is signed in, which the router itself never does.
    auto *orphan = new MainAppScreen(root->router());
    orphan->resize(1280, 760);
    orphan->show();
    expectUnknownAndResetSendsNothing(orphan);
}

TEST_F(AccountMenu, ResetPasswordTellsWhatTheServiceAnswered) {
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char *what;
        std::optional<devserver::Fault> fault;
        QString notice;  // the start of its text
        NoticeColor color;
        std::size_t mails;
    };
    // Mail counts add up across cases because the server is not reset between them: "sent" makes
    // one mail, and "refused" adds none, so the count stays at 1.
    const Case cases[] = {
        {"sent", std::nullopt, QStringLiteral("🔑 Password reset email sent to ") + kEmail, NoticeColor::Success, 1},
        {"refused", answer(400, R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})"),
         QStringLiteral("❌ Failed to send reset email: [firebase_auth/too-many-requests]"), NoticeColor::Failure, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // once() limits the fault to the next sendOobCode request, so a later case is unaffected.
        if (c.fault)
            server().setFault("accounts:sendOobCode", once(*c.fault));
        // Clearing both the area and the record means expectOnlyNotice sees only this case's
        // notice.
        notices().removeAll();
        shown.clear();
        account_menu::chooseOn(screen(), QStringLiteral("resetPasswordEntry"));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(c.notice)) << shown[0].toStdString();
        if (!c.fault) {
            // A successful reset's notice is the prefix plus the address, with nothing after it.
            EXPECT_EQ(shown[0], c.notice) << "the address and nothing more";
        }
        // Success and failure both last 4 seconds; only the colour tells them apart.
        expectOnlyNotice(shown[0], c.color, std::chrono::seconds(4));
        EXPECT_EQ(mailsTo(kEmail), c.mails);
        EXPECT_NE(screen(), nullptr) << "the screen stays";
    }
}

TEST_F(AccountMenu, SignOutSaysNothingAndTheRouterFollowsTheAccountState) {
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    QPointer<MainAppScreen> mainScreen(screen());

    // Refused: the user stays, and so does the screen, as it was.
    credentialStore().failRemoves = true;
    account_menu::chooseOn(screen(), QStringLiteral("signOutEntry"));
    ASSERT_FALSE(HasFatalFailure());
    // The log line is the only sign that the sign-out was tried, since no notice is shown.
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("❌ AuthProvider: Sign out failed: ")); }));
    EXPECT_TRUE(accountService().errorMessage().value_or(QString()).startsWith(QStringLiteral("Sign out failed: ")));
    EXPECT_TRUE(accountService().user().has_value());
    EXPECT_EQ(screen(), mainScreen.data());

    credentialStore().failRemoves = false;
    account_menu::chooseOn(screen(), QStringLiteral("signOutEntry"));
    ASSERT_FALSE(HasFatalFailure());
    // The router moves to the sign-in screen on the account state alone; the menu entry itself
    // shows nothing.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<tremolark::LoginScreen *>(root->router()->currentScreen()); }));
    EXPECT_TRUE(waitUntil([&] { return mainScreen.isNull(); }));
    EXPECT_FALSE(accountService().user().has_value());
    EXPECT_FALSE(auth().currentUser().has_value());
    // The server account still exists, so signing out did not go through deletion.
    EXPECT_TRUE(server().store().accountByUid(kUid).has_value()) << "signed out, not deleted";
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
}

// A screen reader opens the menu by the button's press action, finds the entries under the
// button while the menu is open, and chooses one the same way.
TEST_F(AccountMenu, AScreenReaderReachesTheEntriesWhileTheMenuIsOpen) {
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    QPointer<MainAppScreen> mainScreen(screen());
    QAccessibleInterface *button = accessible_tree::find(root.get(), QAccessible::PushButton, QStringLiteral("Account"));
    ASSERT_NE(button, nullptr);
    // hasPopup tells a screen reader that pressing the button opens a menu.
    EXPECT_TRUE(button->state().hasPopup);
    EXPECT_EQ(button->childCount(), 0) << "nothing under it while closed";

    ASSERT_TRUE(accessible_tree::press(button));
    Menu *menu = account_menu::button(screen())->openedMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // While the menu is open it appears as the button's single accessible child; while it is
    // closed there is none.
    ASSERT_EQ(button->childCount(), 1);
    QAccessibleInterface *popup = button->child(0);
    EXPECT_EQ(popup->role(), QAccessible::PopupMenu);
    for (const char *entry : {"Reset Password", "Sign Out", "Delete Account"}) {
        QAccessibleInterface *item = accessible_tree::find(
            popup, [&](QAccessibleInterface *i) { return i->role() == QAccessible::MenuItem && i->text(QAccessible::Name) == QString::fromUtf8(entry); });
        ASSERT_NE(item, nullptr) << entry;
        EXPECT_TRUE(item->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction())) << entry;
    }

    QPointer<Menu> open(menu);
    ASSERT_TRUE(accessible_tree::press(accessible_tree::find(
        popup, [](QAccessibleInterface *i) { return i->text(QAccessible::Name) == QStringLiteral("Sign Out"); })));
    // Checked right after the press, without waiting, so the menu must already be closed or
    // deleted when the press returns.
    EXPECT_TRUE(!open || !open->isVisible()) << "the menu closes before the entry runs";
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<tremolark::LoginScreen *>(root->router()->currentScreen()); }));
    EXPECT_TRUE(waitUntil([&] { return mainScreen.isNull(); }));
    EXPECT_FALSE(accountService().user().has_value());
}

TEST_F(AccountMenu, TheDeletionDialogAsksAndEveryDismissalDeletesNothing) {
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char *what;
        std::function<void(OverlayDialog *)> dismiss;
    };
    // Three ways of dismissing the dialog are each run on a freshly opened dialog, and none may
    // delete anything.
    const Case cases[] = {
        {"Cancel", [this](OverlayDialog *d) { clickThroughWindow(d->findChild<QPushButton *>("deleteAccountCancel")); }},
        {"a click outside", [this](OverlayDialog *) { QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(5, 700)); }},
        {"Escape", [](OverlayDialog *d) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<OverlayDialog> dialog = askToDelete();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->geometry(), root->rect()) << "over the whole window";
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Delete Account"));
        EXPECT_NE(dialog->findChild<QLabel *>(QStringLiteral("deleteAccountWarningIcon")), nullptr);

        const std::pair<const char *, QString> lines[] = {
            {"deleteAccountQuestion", QStringLiteral("Are you sure you want to delete your account?")},
            {"deleteAccountIntro", QStringLiteral("This action will:")},
            {"deleteAccountBullet1", QStringLiteral("• Permanently delete your account")},
            {"deleteAccountBullet2", QStringLiteral("• Remove all your data")},
            {"deleteAccountBullet3", QStringLiteral("• Cannot be undone")},
            {"deleteAccountWarning", QStringLiteral("This action is irreversible!")},
        };
        // Starting at -1 lets the first label sit at y = 0. Each later label must then start
        // strictly lower, which fixes the order of the six lines.
        int above = -1;
        for (const auto &[name, text] : lines) {
            auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
            ASSERT_NE(label, nullptr) << name;
            EXPECT_EQ(label->text(), text);
            EXPECT_TRUE(label->isVisible()) << name;
            const int top = label->mapTo(dialog, QPoint(0, 0)).y();
            EXPECT_GT(top, above) << name << " comes below the line before it";
            above = top;
        }
        EXPECT_EQ(dialog->findChild<QLabel *>("deleteAccountQuestion")->property("role").toString(), QStringLiteral("strong"));
        EXPECT_EQ(dialog->findChild<QLabel *>("deleteAccountWarning")->property("role").toString(), QStringLiteral("error strong"));

        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("deleteAccountCancel"));
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("deleteAccountConfirm"));
        ASSERT_TRUE(cancel && confirm);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(confirm->text(), QStringLiteral("Delete Account"));
        EXPECT_EQ(cancel->accessibleName(), cancel->text());
        EXPECT_EQ(confirm->accessibleName(), confirm->text());
        EXPECT_LT(cancel->x(), confirm->x()) << "Cancel first";
        EXPECT_EQ(cancel->property("role").toString(), QStringLiteral("text"));
        EXPECT_EQ(confirm->property("role").toString(), QStringLiteral("danger")) << "red filled, white text";
        // With focus on Cancel, pressing Enter right away dismisses the dialog instead of
        // confirming.
        EXPECT_EQ(dialog->focusWidget(), cancel) << "Enter alone deletes nothing";

        c.dismiss(dialog);
        ASSERT_FALSE(HasFatalFailure());
        // The QPointer must become null, so a dialog that is only hidden would fail here.
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); })) << "closed and gone";
        // A deletion would have shown its progress notice and logged its start before the
        // dialog went.
        EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(log.containsPart(QStringLiteral("🗑️ AuthProvider: Deleting account...")));
        EXPECT_TRUE(accountService().user().has_value());
        EXPECT_NE(screen(), nullptr);
    }
    // After all three dismissals the account still exists and no deletion record was written.
    EXPECT_TRUE(server().store().accountByUid(kUid).has_value());
    EXPECT_TRUE(server().store().collection("deletedAccounts").empty());
}

TEST_F(AccountMenu, TheDeletionDialogGoesWithItsScreenAndDeletesNothing) {
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    QPointer<OverlayDialog> dialog = askToDelete();
    ASSERT_NE(dialog, nullptr);

    // Signed out elsewhere: the sign-in screen comes, and no question is left standing over it.
    tremolark::testing::await(auth().signOut());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<tremolark::LoginScreen *>(root->router()->currentScreen()); }));
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(deletionDialog(), nullptr);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(log.containsPart(QStringLiteral("🗑️ AuthProvider: Deleting account...")));
    EXPECT_TRUE(server().store().accountByUid(kUid).has_value());
}

TEST_F(AccountMenu, ADeletionThatSucceedsLeavesOnlyItsGreenNoticeOverTheSignInScreen) {
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    // These two documents under the uid are seeded so the test can later check that the deletion
    // removes them.
    putDocument("users", kUid, {{"emailVerified", boolField(true)}});
    putDocument("emailVerifications", kUid, {{"verified", boolField(true)}});
    // Holding the delete request keeps the progress notice up long enough to inspect it.
    server().setFault("accounts:delete", once(held()));

    QPointer<OverlayDialog> dialog = askToDelete();
    ASSERT_NE(dialog, nullptr);
    clickThroughWindow(dialog->findChild<QPushButton *>(QStringLiteral("deleteAccountConfirm")));
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    // The progress notice is the only one shown so far.
    ASSERT_EQ(shown, QStringList{kDeleting});
    ASSERT_TRUE(notices().current().has_value());
    EXPECT_TRUE(notices().current()->spinner);
    // A 30 second duration with a spinner, against 4 or 5 seconds for the result notices.
    EXPECT_EQ(notices().current()->duration, std::chrono::seconds(30));
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));

    // A reset answered meanwhile waits behind the progress notice; the outcome clears it too.
    account_menu::chooseOn(screen(), QStringLiteral("resetPasswordEntry"));
    // The reset's result is queued behind the progress notice rather than shown, so
    // notices().waiting() becomes 1 while `shown` is unchanged.
    ASSERT_TRUE(waitUntil([&] { return notices().waiting() == 1; }));

    QPointer<MainAppScreen> mainScreen(screen());
    server().releaseHeld();
    // The two entries are the progress notice and the success notice. The queued reset notice is
    // never shown, because the outcome clears the queue.
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.back(), QStringLiteral("😺 Account deleted successfully!"));
    expectOnlyNotice(shown.back(), NoticeColor::Success, std::chrono::seconds(5));
    // The spinner widget is deleted along with its notice, not just hidden.
    EXPECT_EQ(notices().findChild<tremolark::ActivitySpinner *>(), nullptr) << "the spinner went with its notice";
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<tremolark::LoginScreen *>(root->router()->currentScreen()); }));
    EXPECT_TRUE(waitUntil([&] { return mainScreen.isNull(); }));
    // The notice area belongs to the root, so the notice stays visible over the sign-in screen.
    EXPECT_TRUE(notices().isVisible()) << "the notice outlives the screen";

    EXPECT_FALSE(server().store().accountByUid(kUid).has_value());
    EXPECT_FALSE(server().store().document("users", kUid).has_value());
    EXPECT_FALSE(server().store().document("emailVerifications", kUid).has_value());
    // The deletion writes exactly one record, holding the reason, the address and the uid of the
    // deleted account.
    const auto records = server().store().collection("deletedAccounts");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().second["reason"], stringField("user_requested"));
    EXPECT_EQ(records.front().second["email"], stringField(kEmail));
    EXPECT_EQ(records.front().second["userId"], stringField(kUid));
}

TEST_F(AccountMenu, ADeletionThatFailsLeavesOnlyItsRedNoticeAndTheUserSignedIn) {
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    QPointer<MainAppScreen> mainScreen(screen());
    // The 400 answer is expected to surface as a requires-recent-login failure in the stored
    // message.
    server().setFault("accounts:delete", once(answer(400, R"({"error":{"code":400,"message":"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"}})")));

    QPointer<OverlayDialog> dialog = askToDelete();
    ASSERT_NE(dialog, nullptr);
    clickThroughWindow(dialog->findChild<QPushButton *>(QStringLiteral("deleteAccountConfirm")));
    // The two entries are the progress notice followed by the failure notice.
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.front(), kDeleting);

    const QString stored = accountService().errorMessage().value_or(QString());
    const QString prefix = QStringLiteral("Account deletion failed: ");
    ASSERT_TRUE(stored.startsWith(prefix)) << stored.toStdString();
    // The part after the prefix is the failure text, and the notice must end with exactly that
    // text.
    const QString failure = stored.mid(prefix.size());
    EXPECT_TRUE(failure.contains(QStringLiteral("requires-recent-login"))) << failure.toStdString();
    expectOnlyNotice(QStringLiteral("😿 Sorry! This cat couldn't delete your account: ") + failure, NoticeColor::Failure,
                     std::chrono::seconds(4));

    EXPECT_EQ(screen(), mainScreen.data()) << "still signed in, on the same screen";
    EXPECT_TRUE(accountService().user().has_value());
    EXPECT_TRUE(server().store().accountByUid(kUid).has_value());

    // The menu works again at once.
    Menu *menu = account_menu::open(screen());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(account_menu::entry(menu, QStringLiteral("accountUserEntry"))->text(), QStringLiteral("User: ") + kEmail);
    // Choosing Delete again opens a new dialog, so the failed deletion left the menu usable.
    account_menu::choose(menu, QStringLiteral("deleteAccountEntry"));
    EXPECT_NE(deletionDialog(), nullptr);
}

TEST_F(AccountMenu, AResetAnsweredAfterTheScreenHasGoneShowsNothing) {
    expectNothingShownOnceTheScreenHasGone("accounts:sendOobCode", "resetPasswordEntry", false,
                                           QStringLiteral("✅ AuthProvider: Password reset email sent to "));
    // Not even a queued or current notice: the reset's result is dropped entirely.
    EXPECT_FALSE(notices().current().has_value());
}

TEST_F(AccountMenu, ADeletionEndingAfterTheScreenHasGoneShowsNothingMore) {
    expectNothingShownOnceTheScreenHasGone("accounts:delete", "deleteAccountEntry", true,
                                           QStringLiteral("✅ AuthProvider: Account deleted successfully"));
    // Only the progress notice shown before the sign-out; no success notice follows.
    EXPECT_EQ(shown, QStringList{kDeleting});
    ASSERT_TRUE(notices().current().has_value());
    // Nothing replaces the progress notice, so it stays current until its own 30 second duration
    // runs out.
    EXPECT_EQ(notices().current()->text, kDeleting) << "the progress notice runs out by itself";
    // The deletion still completes on the server even though the screen is gone.
    EXPECT_FALSE(server().store().accountByUid(kUid).has_value());
}

#include "screens/account_menu.h"

#include "core/failure.h"
#include "core/lifetime.h"
#include "providers/auth_provider.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "widgets/accessible.h"
#include "widgets/icons.h"
#include "widgets/menu.h"
#include "widgets/notice_area.h"
#include "widgets/overlay_dialog.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

namespace tremolark {
namespace {

constexpr int kButtonIconSize = 30;
constexpr int kEntryIconSize = 20;

// The signed-in user's address; none without a user or without an address.
std::optional<QString> userEmail(const AuthProvider &auth) {
    const std::optional<firebase::User> &user = auth.user();
    if (!user || !user->email() || user->email()->isEmpty())
        return std::nullopt;
    return *user->email();
}

void showNotice(QWidget *from, Notice notice) {
    if (TremolarkApp *root = TremolarkApp::of(from))
        root->notices().showNotice(std::move(notice));
}

QLabel *textLine(const QString &text, const QString &name, const char *role = nullptr) {
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(TextStyle::BodyLarge));
    if (role)
        AppTheme::setRole(label, role);
    return label;
}

// The menu button as a screen reader reads it: a button that opens a pop-up, whose child is
// the menu while it is open. A pop-up is no child of the application on the tree, so this is
// the way to its entries.
class AccountMenuAccessible : public PressableAccessible {
public:
    explicit AccountMenuAccessible(AccountMenuButton *button) : PressableAccessible(button, QAccessible::PushButton) {}

    Menu *menu() const {
        Menu *menu = static_cast<AccountMenuButton *>(widget())->openedMenu();
        return menu && menu->isVisible() ? menu : nullptr;
    }

    int childCount() const override { return menu() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override {
        return index == 0 && menu() ? QAccessible::queryAccessibleInterface(menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child && menu() && child->object() == menu() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = PressableAccessible::state();
        s.hasPopup = true;
        s.expanded = menu() != nullptr;
        return s;
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("tremolark::AccountMenuButton") && object && object->isWidgetType())
        return new AccountMenuAccessible(static_cast<AccountMenuButton *>(object));
    return nullptr;
}

}  // namespace

AccountMenuButton::AccountMenuButton(AuthProvider &auth, QWidget *parent) : QToolButton(parent), m_auth(&auth) {
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)accessible;
    setObjectName(QStringLiteral("accountMenuButton"));
    setToolTip(QStringLiteral("Account"));
    setAccessibleName(toolTip());
    setIcon(drawnIcon(IconShape::AccountCircle, Qt::white, kButtonIconSize));
    setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    setCursor(Qt::PointingHandCursor);
    AppTheme::setRole(this, "icon onTopBar");
    connect(this, &QToolButton::clicked, this, [this] { openMenu(); });
}

QString AccountMenuButton::userEntryText(const AuthProvider &auth) {
    return QStringLiteral("User: ") + userEmail(auth).value_or(QStringLiteral("Unknown"));
}

Menu *AccountMenuButton::openMenu() {
    if (m_menu)
        m_menu->close();
    auto *menu = new Menu(this);
    menu->setObjectName(QStringLiteral("accountMenu"));
    menu->setAccessibleName(toolTip());
    // Closing it, by a choice or otherwise, is its end; the next opening builds it anew.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // An entry chosen through the accessibility tree is triggered without the menu's own
    // closing: close it first all the same, before the entry's action runs.
    connect(menu, &QMenu::triggered, menu, &QMenu::close);
    menu->installEventFilter(this);

    const QColor grey = AppTheme::colors().onSurfaceVariant;
    const auto entry = [menu](const QString &text, const QString &name, const QIcon &icon) {
        QAction *action = menu->addAction(icon, text);
        action->setObjectName(name);
        return action;
    };
    // An address may hold "&", which a menu would take for a shortcut mark.
    QString user = m_auth ? userEntryText(*m_auth) : QStringLiteral("User: Unknown");
    QAction *userEntry = entry(user.replace(QLatin1Char('&'), QStringLiteral("&&")), QStringLiteral("accountUserEntry"), {});
    userEntry->setEnabled(false);
    menu->addSeparator();
    QAction *reset = entry(QStringLiteral("Reset Password"), QStringLiteral("resetPasswordEntry"),
                           drawnIcon(IconShape::LockReset, grey, kEntryIconSize));
    connect(reset, &QAction::triggered, this,
            [this] { detach(resetPassword(), QStringLiteral("AccountMenuButton: password reset")); });
    menu->addSeparator();
    QAction *signOut = entry(QStringLiteral("Sign Out"), QStringLiteral("signOutEntry"),
                             drawnIcon(IconShape::Logout, grey, kEntryIconSize));
    connect(signOut, &QAction::triggered, this, &AccountMenuButton::signOut);
    menu->addSeparator();
    QAction *remove = entry(QStringLiteral("Delete Account"), QStringLiteral("deleteAccountEntry"),
                            drawnIcon(IconShape::Delete, AppTheme::colors().error, kEntryIconSize));
    Menu::setRole(remove, "danger");
    connect(remove, &QAction::triggered, this, [this] {
        if (m_auth)
            _showDeleteAccountDialog(*m_auth);
    });

    // Below the button, its right edge on the button's.
    const QPoint corner = mapToGlobal(QPoint(width(), height()));
    menu->popup(QPoint(corner.x() - menu->sizeHint().width(), corner.y()));
    m_menu = menu;
    return menu;
}

bool AccountMenuButton::eventFilter(QObject *watched, QEvent *event) {
    // A press on this button while its menu is open only closes the menu; passed on to the
    // button, it would open the menu again at once.
    // The type first: a menu being destroyed still sends events, and is no Menu any more.
    if (event->type() == QEvent::MouseButtonPress && watched == m_menu) {
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        if (rect().contains(mapFromGlobal(at)))
            m_menu->setAttribute(Qt::WA_NoMouseReplay);
    }
    return QToolButton::eventFilter(watched, event);
}

QCoro::Task<> AccountMenuButton::resetPassword() {
    const Guard alive = m_lifetime.guard();
    const QPointer<AuthProvider> auth(m_auth);
    const std::optional<QString> email = auth ? userEmail(*auth) : std::nullopt;
    // Nobody to send it to: nothing is sent and nothing is said.
    if (!email)
        co_return;
    std::optional<QString> failure;
    try {
        co_await auth->sendPasswordResetEmail(*email);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // As with the deletion: once the screen has gone, the answer has nobody to tell.
    if (!alive)
        co_return;
    if (failure)
        showNotice(this, {QStringLiteral("❌ Failed to send reset email: ") + *failure, NoticeColor::Failure});
    else
        showNotice(this, {QStringLiteral("🔑 Password reset email sent to ") + *email, NoticeColor::Success});
}

void AccountMenuButton::signOut() {
    // Not waited for, and silent either way: the router follows the account state.
    if (m_auth)
        detach(m_auth->signOut(), QStringLiteral("AccountMenuButton: sign-out"));
}

void AccountMenuButton::_showDeleteAccountDialog(AuthProvider &auth) {
    enum Answer { Cancel = 0, Delete = 1 };
    auto *dialog = new OverlayDialog(this, QStringLiteral("deleteAccountDialog"));
    const QColor red = AppTheme::colors().error;
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("deleteAccountWarningIcon"));
    icon->setPixmap(icons::warning(red).pixmap(QSize(26, 26), 2.0));
    icon->setFixedSize(26, 26);
    dialog->setTitle(icon, QStringLiteral("Delete Account"));

    QVBoxLayout *content = dialog->content();
    content->addWidget(
        textLine(QStringLiteral("Are you sure you want to delete your account?"), QStringLiteral("deleteAccountQuestion"), "strong"));
    content->addWidget(textLine(QStringLiteral("This action will:"), QStringLiteral("deleteAccountIntro")));
    auto *bullets = new QVBoxLayout;
    bullets->setContentsMargins(8, 0, 0, 0);
    bullets->setSpacing(4);
    const std::pair<const char *, const char *> lines[] = {
        {"• Permanently delete your account", "deleteAccountBullet1"},
        {"• Remove all your data", "deleteAccountBullet2"},
        {"• Cannot be undone", "deleteAccountBullet3"},
    };
    for (const auto &[text, name] : lines)
        bullets->addWidget(textLine(QString::fromUtf8(text), QString::fromLatin1(name)));
    content->addLayout(bullets);
    content->addWidget(
        textLine(QStringLiteral("This action is irreversible!"), QStringLiteral("deleteAccountWarning"), "error strong"));

    // Cancel first: it takes the focus, so that Enter alone deletes nothing.
    AppTheme::setRole(dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("deleteAccountCancel"), Cancel), "text");
    AppTheme::setRole(dialog->addAction(QStringLiteral("Delete Account"), QStringLiteral("deleteAccountConfirm"), Delete),
                      "danger");

    // The dialog is the screen's: it goes when the screen does, with no answer.
    connect(this, &QObject::destroyed, dialog, [dialog] { dialog->done(OverlayDialog::kDismissed); });
    // Any answer but "Delete Account" deletes nothing; the dialog has closed before this runs.
    connect(dialog, &OverlayDialog::finished, this, [this, provider = QPointer<AuthProvider>(&auth)](int answer) {
        if (answer == Delete)
            detach(_handleDeleteAccount(provider), QStringLiteral("AccountMenuButton: account deletion"));
    });
    dialog->open();
}

QCoro::Task<> AccountMenuButton::_handleDeleteAccount(QPointer<AuthProvider> auth) {
    if (!auth)
        co_return;
    const Guard alive = m_lifetime.guard();
    const QPointer<TremolarkApp> root(TremolarkApp::of(this));
    if (root)
        root->notices().showNotice({QStringLiteral("Deleting account..."), NoticeColor::Neutral, 30s, true});
    std::optional<QString> failure;
    try {
        co_await auth->deleteAccount();
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // The deletion's own notification makes the router show the sign-in screen, but this
    // screen is discarded only from the event loop, after this step: its own outcome still
    // reaches it. A screen discarded before the deletion ended (a sign-out elsewhere) shows
    // nothing, and the progress notice runs out by itself.
    if (!alive || !root)
        co_return;
    root->notices().removeAll();
    if (failure)
        root->notices().showNotice({QStringLiteral("😿 Sorry! This cat couldn't delete your account: ") + *failure,
                                    NoticeColor::Failure});
    else
        root->notices().showNotice({QStringLiteral("😺 Account deleted successfully!"), NoticeColor::Success, 5s});
}

}  // namespace tremolark

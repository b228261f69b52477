#pragma once

#include "core/lifetime.h"
#include "widgets/menu.h"

#include <QPointer>
#include <QString>
#include <QToolButton>

#include <qcoro/qcorotask.h>

namespace tremolark {

class AuthProvider;

// The generation screen's account menu: an account-circle button at the right end of the top
// bar that opens a pop-up menu of who is signed in, "Reset Password", "Sign Out" and "Delete
// Account". The entries are read from the account service each time the menu opens, so the
// first one names the user signed in at that moment. Results are reported as notices of the
// window; what the window shows after a sign-out or a deletion is the router's business.
//
// The button is part of its screen and goes with it: an answer that arrives after the screen
// has gone shows no notice.
class AccountMenuButton : public QToolButton {
    Q_OBJECT
public:
    AccountMenuButton(AuthProvider &auth, QWidget *parent);

    // Opens a freshly built menu below the button and returns it. It runs in the window's
    // event loop (no modal loop of its own) and deletes itself once closed.
    Menu *openMenu();
    // The menu while it is open, else null.
    Menu *openedMenu() const { return m_menu; }

    // "User: " and the signed-in user's address, or "Unknown".
    static QString userEntryText(const AuthProvider &auth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> resetPassword();
    void signOut();
    // Opens the confirmation dialog and returns at once; only its "Delete Account" goes on.
    void _showDeleteAccountDialog(AuthProvider &auth);
    // Runs the deletion with its notices; never fails.
    QCoro::Task<> _handleDeleteAccount(QPointer<AuthProvider> auth);

    QPointer<AuthProvider> m_auth;
    QPointer<Menu> m_menu;
    Lifetime m_lifetime;
};

}  // namespace tremolark

#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tremolark {

class AuthProvider;

// The screen of a user who is not signed in: e-mail, password and "Sign In".
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget *parent = nullptr);

private:
    QCoro::Task<> _handleAuth();
    void refresh();

    AuthProvider *m_auth;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QPushButton *m_signIn;
    QFrame *m_errorBox;
    QLabel *m_error;
    bool m_isLoading = false;
};

}  // namespace tremolark

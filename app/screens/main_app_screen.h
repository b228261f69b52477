#pragma once

#include <QWidget>

class QLabel;

namespace tremolark {

class AuthProvider;

// The screen of a signed-in user with a verified e-mail.
class MainAppScreen : public QWidget {
    Q_OBJECT
public:
    explicit MainAppScreen(QWidget *parent = nullptr);

private:
    void refresh();

    AuthProvider *m_auth;
    QLabel *m_user;
};

}  // namespace tremolark

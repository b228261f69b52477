#include "screens/main_app_screen.h"

#include "providers/auth_provider.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tremolark {

MainAppScreen::MainAppScreen(QWidget *parent)
    : QWidget(parent), m_auth(&TremolarkApp::from(parent).authProvider()), m_user(new QLabel(this)) {
    setObjectName(QStringLiteral("mainAppScreen"));
    m_user->setObjectName(QStringLiteral("signedInUser"));
    m_user->setAlignment(Qt::AlignCenter);
    m_user->setFont(AppTheme::font(TextStyle::TitleLarge));

    auto *signOut = new QPushButton(QStringLiteral("Sign Out"), this);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setAccessibleName(QStringLiteral("Sign Out"));
    AppTheme::applyPrimaryButtonStyle(signOut);

    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(m_user);
    column->addSpacing(16);
    column->addWidget(signOut, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Not waited for: the router follows the account state.
    connect(signOut, &QPushButton::clicked, this, [this] { m_auth->signOut(); });
    connect(m_auth, &AuthProvider::changed, this, &MainAppScreen::refresh);
    refresh();
}

void MainAppScreen::refresh() {
    const auto &user = m_auth->user();
    m_user->setText(QStringLiteral("Signed in as ") +
                    (user && user->email() ? *user->email() : QStringLiteral("Unknown")));
}

}  // namespace tremolark

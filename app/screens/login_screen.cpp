#include "screens/login_screen.h"

#include "providers/auth_provider.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tremolark {

LoginScreen::LoginScreen(QWidget *parent)
    : QWidget(parent), m_auth(&TremolarkApp::from(parent).authProvider()) {
    setObjectName(QStringLiteral("loginScreen"));

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setMaximumWidth(450);
    AppTheme::setRole(card, "card");

    auto *title = new QLabel(QStringLiteral("Moss Wren's Tremolark"), card);
    title->setObjectName(QStringLiteral("loginTitle"));
    AppTheme::setRole(title, "title");
    title->setAlignment(Qt::AlignCenter);

    auto *subtitle = new QLabel(QStringLiteral("Classical Score Generation with AI"), card);
    subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    AppTheme::setRole(subtitle, "dimmed");

    m_email = new QLineEdit(card);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_email->setAccessibleName(QStringLiteral("Email"));

    m_password = new QLineEdit(card);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);

    m_signIn = new QPushButton(QStringLiteral("Sign In"), card);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setAccessibleName(QStringLiteral("Sign In"));
    m_signIn->setDefault(true);
    AppTheme::applyPrimaryButtonStyle(m_signIn);

    m_errorBox = new QFrame(card);
    m_errorBox->setObjectName(QStringLiteral("errorBox"));
    AppTheme::setRole(m_errorBox, "errorBox");
    m_error = new QLabel(m_errorBox);
    m_error->setObjectName(QStringLiteral("errorText"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    AppTheme::setRole(m_error, "error");
    auto *errorLayout = new QVBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(12, 10, 12, 10);
    errorLayout->addWidget(m_error);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(14);
    column->addWidget(title);
    column->addWidget(subtitle);
    column->addSpacing(12);
    column->addWidget(m_email);
    column->addWidget(m_password);
    column->addWidget(m_signIn);
    column->addWidget(m_errorBox);

    // Stretches rather than alignment flags, so that the wrapped error text gets its height.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card, 10);
    row->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    AppTheme::setRole(this, "darkScreen");

    connect(m_signIn, &QPushButton::clicked, this, &LoginScreen::_handleAuth);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginScreen::_handleAuth);
    connect(m_auth, &AuthProvider::changed, this, &LoginScreen::refresh);
    refresh();
}

void LoginScreen::refresh() {
    const std::optional<QString> &message = m_auth->errorMessage();
    m_error->setText(message.value_or(QString()));
    m_errorBox->setVisible(message && !message->isEmpty());
    m_signIn->setEnabled(!m_isLoading);
}

QCoro::Task<> LoginScreen::_handleAuth() {
    if (m_isLoading)
        co_return;
    QPointer<LoginScreen> self(this);
    QPointer<AuthProvider> auth(m_auth);
    m_isLoading = true;
    refresh();
    try {
        co_await auth->signInWithEmailAndPassword(m_email->text().trimmed(), m_password->text());
    } catch (...) {
        // The service has stored the text the error box shows.
    }
    if (!self)
        co_return;
    m_isLoading = false;
    if (auth)
        refresh();
}

}  // namespace tremolark

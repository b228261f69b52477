#pragma once

#include "core/lifetime.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tremolark {

class ActivitySpinner;
class AuthProvider;
class LinkButton;
class MathCaptcha;
class TremolarkApp;
enum class NoticeColor;

// The rules of the two fields: the message to show under the field, or none when it passes.
// The e-mail must be, as typed: word characters (ASCII letters, digits, "_"), "-" or ".";
// "@"; one or more labels of word characters or "-", each followed by "."; a last label of
// 2 to 4 of them; nothing else.
std::optional<QString> emailRule(const QString &text);
// At least 6 UTF-16 code units.
std::optional<QString> passwordRule(const QString &text);

// The screen of a user who is not signed in, in sign-in or sign-up mode. It holds only its
// own form state; every account operation belongs to AuthProvider, and the start-up router
// replaces this screen once a verified user is signed in: it never navigates there itself.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget *parent = nullptr);
    ~LoginScreen() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The main button's action.
    QCoro::Task<> _handleAuth();
    QCoro::Task<> _forgotPassword();
    QCoro::Task<> _resendVerificationEmail();
    // Waits for a mail request and shows how it went; it changes no state of the screen.
    QCoro::Task<> mailAction(QCoro::Task<> request, QString success, QString failurePrefix);
    void _toggleMode();
    void _openTerms();
    // Shows the state: enabled states, labels, which parts are present. Widgets that hold
    // what the user typed are never made again here.
    void refresh();
    bool _isButtonEnabled() const;
    // Runs both field rules and shows their messages; true when both pass.
    bool _validateForm();
    void buildSignUpPart();
    void showNotice(const QString &text, NoticeColor color, int seconds = 4);
    // Lifts the bottom link above the window's notice while one shows.
    void keepAboveNotice();

    QWidget *buildBanner();
    QWidget *buildField(QLineEdit *&field, QLabel *&message, const QString &label, const QIcon &icon,
                        const QString &objectName);
    QWidget *buildVerificationNotice();
    QWidget *buildErrorBox();

    QPointer<TremolarkApp> m_root;
    QPointer<AuthProvider> m_auth;

    QLineEdit *_emailController = nullptr;
    QLineEdit *_passwordController = nullptr;
    QScrollArea *_scrollController = nullptr;
    bool _isLoading = false;
    bool _isSignUp = false;
    bool _verificationEmailSent = false;
    bool _acceptedTerms = false;
    bool _captchaVerified = false;
    bool m_shownBefore = false;

    QVBoxLayout *m_screenLayout = nullptr;
    QWidget *m_card = nullptr;
    QLabel *m_emailMessage = nullptr;
    QLabel *m_passwordMessage = nullptr;
    QFrame *m_verificationNotice = nullptr;
    QLabel *m_verificationAddress = nullptr;
    QVBoxLayout *m_signUpSlot = nullptr;
    QWidget *m_signUpPart = nullptr;  // made on entering sign-up mode, with a new captcha
    QCheckBox *m_termsCheckbox = nullptr;
    QLabel *m_termsWarning = nullptr;
    MathCaptcha *m_captcha = nullptr;
    QPushButton *m_mainButton = nullptr;
    ActivitySpinner *m_spinner = nullptr;
    LinkButton *m_modeToggle = nullptr;
    QFrame *m_errorBox = nullptr;
    QLabel *m_errorText = nullptr;
    Lifetime m_lifetime;
};

}  // namespace tremolark

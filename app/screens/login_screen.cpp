/*
 * Sign-in and sign-up screen: a centred card with a drawn banner, address and password fields, a
 * mode toggle and a main button, in a scroll area above a terms link. Its state is a handful of
 * flags (_isSignUp, _isLoading, _acceptedTerms, _captchaVerified, _verificationEmailSent), and
 * refresh() brings the widgets into line with them and with the account service, on each change of
 * either. Requests run as detached coroutines that check the screen's lifetime guard after each
 * wait, so a screen gone meanwhile has none of its widgets touched. An event filter on the
 * window's notice area keeps the terms link above any notice.
 */
#include "screens/login_screen.h"

#include "core/failure.h"
#include "providers/auth_provider.h"
#include "screens/terms_conditions_screen.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "utils/assets.h"
#include "widgets/activity_spinner.h"
#include "widgets/icons.h"
#include "widgets/link_button.h"
#include "widgets/math_captcha.h"
#include "widgets/notice_area.h"
#include "widgets/wrapping_label.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace tremolark {
namespace {

// The card's widest; narrower windows shrink it with the stretches around it.
constexpr int kCardWidth = 450;
// Also the height the emblem is drawn at, so it sets the emblem's width too.
constexpr int kBannerHeight = 170;
constexpr int kBottomMargin = 10;  // under the terms link

// The e-mail rule's pattern in ASCII terms; matched against the whole text, so a trailing
// line break does not pass either.
const QRegularExpression &emailPattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]+@([A-Za-z0-9_-]+\\.)+[A-Za-z0-9_-]{2,4}")));
    return pattern;
}

// Plain text, so that a typed address is never read as markup; a non-empty role becomes a dynamic
// property that style-sheet selectors can match.
QLabel *textLine(const QString &text, const QString &objectName, QWidget *parent, const QString &role = QString()) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!role.isEmpty())
        label->setProperty("role", role);
    return label;
}

// Rendered at the parent's pixel ratio, so `parent` must not be null; the fixed size stops the
// layout from stretching the picture.
QLabel *iconLabel(const QIcon &icon, int size, const QString &objectName, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setPixmap(icon.pixmap(QSize(size, size), parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// Logical size to device pixels, e.g. 450×170 at ratio 1.5 gives 675×255.
QSize inPixels(QSize logical, qreal ratio) { return (QSizeF(logical) * ratio).toSize(); }

// The banner's picture at its full size: the parchment covering it under a light white veil, and
// the emblem in front at the banner's height, centred at the top.
QImage renderBanner(QSize logical, qreal ratio) {
    // Opaque: the rounded corners are clipped when painting, not here. An empty size (before the
    // first layout) makes a null image, returned as it is.
    QImage art(inPixels(logical, ratio), QImage::Format_RGB32);
    if (art.isNull())
        return art;
    // With the ratio set, the painter works in logical coordinates from here on.
    art.setDevicePixelRatio(ratio);
    QPainter painter(&art);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area(QPoint(0, 0), logical);

    QSize covered;
    // The callback turns the natural size into the covering size: 1000×500 into a 450×170 banner
    // scales by the larger factor, 0.45, to 450×225, and is placed at y = (170 − 225) / 2 = −27,
    // so it overhangs top and bottom equally.
    const QImage parchment = Assets::decodeFor(Assets::kNibPion, [&](QSize natural) {
        covered = natural.scaled(logical, Qt::KeepAspectRatioByExpanding);
        return inPixels(covered, ratio);
    });
    if (!parchment.isNull())
        painter.drawImage(QRect(QPoint((logical.width() - covered.width()) / 2, (logical.height() - covered.height()) / 2),
                                covered),
                          parchment);
    else
        AppTheme::paintParchment(painter, area);
    painter.fillRect(area, QColor(255, 255, 255, 38));  // 15 % white

    QSize atFullHeight;
    const QImage emblem = Assets::decodeFor(Assets::kNibLogin, [&](QSize natural) {
        // Height fixed to the banner's, width kept in proportion: 400×200 gives 400 × 170 / 200 =
        // 340 wide; the max guards a zero height.
        atFullHeight = QSize(natural.width() * logical.height() / std::max(1, natural.height()), logical.height());
        return inPixels(atFullHeight, ratio);
    });
    if (!emblem.isNull())
        painter.drawImage(QRect(QPoint((logical.width() - atFullHeight.width()) / 2, 0), atFullHeight), emblem);
    return art;
}

// The banner across the top of the card, its picture made once for each size it takes: the
// full-size parchment alone would be most of the sign-in screen's memory and its first paint.
class Banner : public QWidget {
public:
    // Fixed height, full width of the card.
    explicit Banner(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("loginBanner"));
        setFixedHeight(kBannerHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const qreal ratio = devicePixelRatioF();
        // Remade only when the size or pixel ratio changes (a resize, or a move to another
        // screen); a null picture from an empty size is tried again on the next paint.
        if (m_art.isNull() || m_art.deviceIndependentSize().toSize() != size() || m_art.devicePixelRatio() != ratio)
            m_art = QPixmap::fromImage(renderBanner(size(), ratio));

        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The card's top corners.
        const qreal r = AppTheme::kCardRadius;
        // Straight bottom corners, curved top corners of radius r, so the banner follows the
        // card's outline.
        QPainterPath shape;
        shape.moveTo(0, height());
        shape.lineTo(0, r);
        shape.quadTo(0, 0, r, 0);
        shape.lineTo(width() - r, 0);
        shape.quadTo(width(), 0, width(), r);
        shape.lineTo(width(), height());
        shape.closeSubpath();
        painter.setClipPath(shape);
        // Unscaled: the picture's logical size already equals the widget's.
        painter.drawPixmap(0, 0, m_art);
    }

private:
    QPixmap m_art;
};

// Keeps a leading icon inside its field, centred on the field's height.
class LeadingIcon : public QObject {
public:
    // Owned by the field, so it goes with it; the text margin keeps typed text clear of the icon.
    LeadingIcon(QLineEdit *field, QLabel *icon) : QObject(field), m_field(field), m_icon(icon) {
        field->installEventFilter(this);
        field->setTextMargins(28, 0, 0, 0);
    }

protected:
    // Re-centres on each resize and show, e.g. a 44-high field and 18-high icon give y = 13;
    // returning false lets the field handle every event as usual.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_icon->move(12, (m_field->height() - m_icon->height()) / 2);
        return false;
    }

private:
    QLineEdit *m_field;
    QLabel *m_icon;
};

}  // namespace

std::optional<QString> emailRule(const QString &text) {
    if (text.isEmpty())
        return QStringLiteral("Please enter your email");
    if (!emailPattern().match(text).hasMatch())
        return QStringLiteral("Please enter a valid email");
    return std::nullopt;
}

// "abcde" (5) is refused; three emoji outside the basic plane are 6 units and pass.
std::optional<QString> passwordRule(const QString &text) {
    if (text.isEmpty())
        return QStringLiteral("Please enter your password");
    // QString counts UTF-16 code units.
    if (text.size() < 6)
        return QStringLiteral("Password must be at least 6 characters");
    return std::nullopt;
}

// `parent` must be inside a TremolarkApp; the account service is reached through it.
LoginScreen::LoginScreen(QWidget *parent)
    : QWidget(parent), m_root(&TremolarkApp::from(parent)), m_auth(&m_root->authProvider()) {
    setObjectName(QStringLiteral("loginScreen"));
    setAutoFillBackground(true);
    // A dark window colour filled behind everything, seen around the card.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, AppTheme::darkBackground());
    setPalette(dark);
    setStyleSheet(AppTheme::loginScreenStyle());

    // No parent yet: it is placed in the content widget's layout below; its children are made on
    // it in the meantime.
    m_card = new QFrame;
    m_card->setObjectName(QStringLiteral("loginCard"));
    m_card->setMaximumWidth(kCardWidth);
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // After the card exists, since the banner is made on it; first in the card's column.
    auto *banner = buildBanner();

    auto *title = new QLabel(QStringLiteral("Moss Wren's Tremolark"), m_card);
    title->setObjectName(QStringLiteral("loginTitle"));
    // The display family at a fixed pixel size and the heaviest weight.
    QFont titleFont(QString::fromLatin1(AppTheme::kDisplayFamily));
    titleFont.setPixelSize(34);
    titleFont.setWeight(QFont::Black);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);

    auto *subtitle = textLine(QStringLiteral("Classical Score Generation with AI"), QStringLiteral("loginSubtitle"), m_card);
    subtitle->setAlignment(Qt::AlignCenter);

    const QColor iconColor = AppTheme::colors().onSurfaceVariant;
    // buildField fills the two member pointers through its reference parameters.
    QWidget *emailBox = buildField(_emailController, m_emailMessage, QStringLiteral("Email"), icons::email(iconColor),
                                   QStringLiteral("emailField"));
    // Hints for on-screen keyboards: address characters, no capital at the start.
    _emailController->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    QWidget *passwordBox = buildField(_passwordController, m_passwordMessage, QStringLiteral("Password"),
                                      icons::lock(iconColor), QStringLiteral("passwordField"));
    _passwordController->setEchoMode(QLineEdit::Password);

    auto *forgot = new LinkButton(QStringLiteral("Forgot password?"), m_card);
    forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    forgot->setUnderlined(false);
    forgot->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    forgot->setColors(AppTheme::accent(), AppTheme::accent());

    m_mainButton = new QPushButton(QStringLiteral("Sign In"), m_card);
    m_mainButton->setObjectName(QStringLiteral("authButton"));
    m_mainButton->setMinimumHeight(50);
    // Not an auto-default button: Return reaches it only through the returnPressed connections
    // below, which check whether it could be pressed.
    m_mainButton->setAutoDefault(false);
    AppTheme::applyPrimaryButtonStyle(m_mainButton);
    // A child of the button, hidden until a request runs; refresh centres it and clears the
    // button's text meanwhile.
    m_spinner = new ActivitySpinner(Qt::white, 24, m_mainButton);
    m_spinner->setObjectName(QStringLiteral("authSpinner"));
    m_spinner->hide();

    // Its text comes from refresh, which depends on the mode.
    m_modeToggle = new LinkButton(QString(), m_card);
    m_modeToggle->setObjectName(QStringLiteral("modeToggleButton"));
    m_modeToggle->setUnderlined(false);
    m_modeToggle->setColors(AppTheme::accent(), AppTheme::accent());

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 28);
    column->setSpacing(0);
    column->addWidget(banner);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 20, 32, 0);
    body->setSpacing(12);
    body->addWidget(title);
    body->addWidget(subtitle);
    body->addSpacing(10);
    body->addWidget(emailBox);
    body->addWidget(passwordBox);
    body->addWidget(forgot, 0, Qt::AlignRight);
    body->addWidget(buildVerificationNotice());
    // An empty place between the verification notice and the main button, where the sign-up part
    // is put when that mode is entered.
    m_signUpSlot = new QVBoxLayout;
    m_signUpSlot->setContentsMargins(0, 0, 0, 0);
    body->addLayout(m_signUpSlot);
    body->addSpacing(4);
    body->addWidget(m_mainButton);
    body->addWidget(m_modeToggle, 0, Qt::AlignHCenter);
    body->addWidget(buildErrorBox());
    column->addLayout(body);

    // The card, centred, in an area that scrolls when the window is too low for it.
    auto *content = new QWidget;
    // Stretches of 1:10:1 around the card horizontally and equal stretches above and below, so the
    // card sits centred until the window is too small for it.
    content->setObjectName(QStringLiteral("loginContent"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_card, 10);
    row->addStretch(1);
    auto *centred = new QVBoxLayout(content);
    centred->setContentsMargins(16, 32, 16, 24);
    centred->addStretch(1);
    centred->addLayout(row);
    centred->addStretch(1);

    _scrollController = new QScrollArea(this);
    _scrollController->setObjectName(QStringLiteral("loginScrollArea"));
    _scrollController->setWidgetResizable(true);
    _scrollController->setFrameShape(QFrame::NoFrame);
    // The vertical bar is shown even when nothing scrolls.
    _scrollController->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scrollController->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scrollController->setWidget(content);
    // The area scrolls to the control that has the focus; it is no Tab stop of its own.
    _scrollController->setFocusPolicy(Qt::NoFocus);
    // A separate style for the bar, drawn over the dark background.
    _scrollController->verticalScrollBar()->setStyleSheet(AppTheme::scrollBarOnDarkStyle());

    auto *termsButton = new LinkButton(QStringLiteral("Terms and License Agreement"), this);
    termsButton->setObjectName(QStringLiteral("termsButton"));
    // Semi-transparent white, both normally and on hover.
    termsButton->setColors(QColor(255, 255, 255, 200), QColor(255, 255, 255, 200));

    auto *screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, kBottomMargin);
    // Kept so keepAboveNotice can change the bottom margin later.
    m_screenLayout = screen;
    screen->setSpacing(4);
    screen->addWidget(_scrollController, 1);
    screen->addWidget(termsButton, 0, Qt::AlignHCenter);

    // One action shared by the button and Return in either field.
    const auto handleAuth = [this] { detach(_handleAuth(), QStringLiteral("LoginScreen: sign-in or sign-up")); };
    connect(m_mainButton, &QPushButton::clicked, this, handleAuth);
    // Return in a field acts as the main button, and only while the button could be pressed.
    for (QLineEdit *field : {_emailController, _passwordController})
        connect(field, &QLineEdit::returnPressed, this, [this, handleAuth] {
            if (_isButtonEnabled())
                handleAuth();
        });
    connect(forgot, &LinkButton::clicked, this,
            [this] { detach(_forgotPassword(), QStringLiteral("LoginScreen: password reset")); });
    connect(m_modeToggle, &LinkButton::clicked, this, &LoginScreen::_toggleMode);
    connect(termsButton, &LinkButton::clicked, this, &LoginScreen::_openTerms);
    // The verification notice and the error box follow the account service.
    connect(m_auth, &AuthProvider::changed, this, &LoginScreen::refresh);
    // A notice stands over the bottom of the window: the terms link moves up above it.
    m_root->notices().installEventFilter(this);
    // Sets the bottom margin for a notice already on screen.
    keepAboveNotice();  // one may be showing already (a sign-out's or a deletion's)
    // Gives the main button and toggle their first texts and the hidden parts their first
    // visibility.
    refresh();
}

LoginScreen::~LoginScreen() = default;

// Watches only the window's notice area, and only for changes of visibility or geometry; every
// event is passed on unchanged.
bool LoginScreen::eventFilter(QObject *watched, QEvent *event) {
    if (m_root && watched == &m_root->notices()) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            keepAboveNotice();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Traced: a window 800 high with the notice's top at 720 covers 80, so the bottom margin becomes
// 84; with no notice it falls back to 10.
void LoginScreen::keepAboveNotice() {
    if (!m_root)
        return;
    const NoticeArea &notices = m_root->notices();
    const int covered = notices.isVisible() ? m_root->height() - notices.geometry().top() : 0;
    m_screenLayout->setContentsMargins(0, 0, 0, std::max(kBottomMargin, covered + 4));
}

// exchange returns the old value and sets the flag, so only the first show moves the focus.
void LoginScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Opened, the screen waits for the address; shown again (the terms page closed), it
    // keeps the focus where it was.
    if (!std::exchange(m_shownBefore, true))
        _emailController->setFocus(Qt::OtherFocusReason);
}

// A separate method so the banner is made on the card.
QWidget *LoginScreen::buildBanner() { return new Banner(m_card); }

// A box of caption, field and an error line hidden until _validateForm fills it; `field` and
// `message` are outputs.
QWidget *LoginScreen::buildField(QLineEdit *&field, QLabel *&message, const QString &label, const QIcon &icon,
                                 const QString &objectName) {
    auto *box = new QWidget(m_card);
    box->setObjectName(objectName + QStringLiteral("Box"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *caption = textLine(label, objectName + QStringLiteral("Label"), box, QStringLiteral("fieldLabel"));
    field = new QLineEdit(box);
    field->setObjectName(objectName);
    field->setAccessibleName(label);
    field->setMinimumHeight(44);
    // The caption names the field for keyboard and accessibility purposes.
    caption->setBuddy(field);
    // The icon label is a child of the field, so it is drawn inside it; LeadingIcon keeps it
    // placed.
    new LeadingIcon(field, iconLabel(icon, 18, objectName + QStringLiteral("Icon"), field));

    message = textLine(QString(), objectName + QStringLiteral("Message"), box, QStringLiteral("fieldError"));
    message->hide();

    column->addWidget(caption);
    column->addWidget(field);
    column->addWidget(message);
    return box;
}

// Built once and hidden; refresh shows it and writes the address line.
QWidget *LoginScreen::buildVerificationNotice() {
    m_verificationNotice = new QFrame(m_card);
    m_verificationNotice->setObjectName(QStringLiteral("verificationNotice"));
    m_verificationNotice->setAccessibleName(QStringLiteral("📧 Check your email!"));
    auto *column = new QVBoxLayout(m_verificationNotice);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(8);

    const QColor blue = AppTheme::information();
    auto *icon = iconLabel(icons::email(blue), 36, QStringLiteral("verificationIcon"), m_verificationNotice);
    auto *heading = textLine(QStringLiteral("📧 Check your email!"), QStringLiteral("verificationTitle"),
                             m_verificationNotice, QStringLiteral("noticeTitle"));
    // An address may be one long word: it breaks anywhere rather than widening the card.
    m_verificationAddress = new WrappingLabel(QString(), m_verificationNotice);
    m_verificationAddress->setObjectName(QStringLiteral("verificationAddress"));

    auto *spam = new QFrame(m_verificationNotice);
    spam->setObjectName(QStringLiteral("spamWarning"));
    auto *spamColumn = new QVBoxLayout(spam);
    spamColumn->setContentsMargins(12, 10, 12, 10);
    spamColumn->setSpacing(4);
    auto *spamRow = new QHBoxLayout;
    spamRow->setSpacing(8);
    spamRow->addStretch(1);
    spamRow->addWidget(iconLabel(icons::warning(AppTheme::warning()), 18, QStringLiteral("spamIcon"), spam));
    auto *spamTitle = textLine(QStringLiteral("⚠️ Check your SPAM folder!"), QStringLiteral("spamTitle"), spam,
                               QStringLiteral("warningTitle"));
    // One line, held centred with its icon between the stretches.
    spamTitle->setWordWrap(false);
    spamRow->addWidget(spamTitle);
    spamRow->addStretch(1);
    auto *spamText = textLine(
        QStringLiteral("Verification emails sometimes go to spam. Mark as \"Not Spam\" if found there."),
        QStringLiteral("spamText"), spam);
    spamColumn->addLayout(spamRow);
    spamColumn->addWidget(spamText);

    auto *activate = textLine(QStringLiteral("Click the link in the email to activate your account"),
                              QStringLiteral("verificationActivate"), m_verificationNotice);
    auto *resend = new LinkButton(QStringLiteral("Resend verification email"), m_verificationNotice);
    resend->setObjectName(QStringLiteral("resendVerificationButton"));
    resend->setColors(blue, blue);
    // The resend request runs detached; its notice comes from mailAction.
    connect(resend, &LinkButton::clicked, this,
            [this] { detach(_resendVerificationEmail(), QStringLiteral("LoginScreen: resend")); });

    for (QLabel *line : {heading, m_verificationAddress, spamText, activate})
        line->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(heading);
    column->addWidget(m_verificationAddress);
    column->addWidget(spam);
    column->addWidget(activate);
    column->addWidget(resend, 0, Qt::AlignHCenter);
    // Hidden here; refresh decides.
    m_verificationNotice->hide();
    return m_verificationNotice;
}

// Built hidden; refresh fills the text from the account service's error message.
QWidget *LoginScreen::buildErrorBox() {
    m_errorBox = new QFrame(m_card);
    m_errorBox->setObjectName(QStringLiteral("errorBox"));
    m_errorBox->setAccessibleName(QStringLiteral("Login Error"));
    auto *column = new QVBoxLayout(m_errorBox);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(iconLabel(icons::error(AppTheme::colors().error), 20, QStringLiteral("errorIcon"), m_errorBox));
    row->addWidget(textLine(QStringLiteral("Login Error"), QStringLiteral("errorTitle"), m_errorBox,
                            QStringLiteral("errorTitle")),
                   1);
    m_errorText = textLine(QString(), QStringLiteral("errorText"), m_errorBox, QStringLiteral("error"));
    column->addLayout(row);
    column->addWidget(m_errorText);
    m_errorBox->hide();
    return m_errorBox;
}

// Made on entering sign-up and deleted on leaving it, so each entry brings an unticked checkbox
// and a new captcha.
void LoginScreen::buildSignUpPart() {
    m_signUpPart = new QWidget(m_card);
    m_signUpPart->setObjectName(QStringLiteral("signUpPart"));
    auto *column = new QVBoxLayout(m_signUpPart);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);

    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    m_termsCheckbox = new QCheckBox(m_signUpPart);
    m_termsCheckbox->setObjectName(QStringLiteral("termsCheckbox"));
    m_termsCheckbox->setCursor(Qt::PointingHandCursor);
    auto *link = new LinkButton(QStringLiteral("I agree to the "), QStringLiteral("Terms and License Agreement"),
                                m_signUpPart);
    link->setObjectName(QStringLiteral("termsLink"));
    link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    link->setColors(AppTheme::colors().onSurface, AppTheme::accent());
    // The checkbox is named by the text beside it; pressing the text opens the terms.
    m_termsCheckbox->setAccessibleName(link->text());
    row->addWidget(m_termsCheckbox);
    row->addWidget(link);
    row->addStretch(1);

    m_termsWarning = textLine(QStringLiteral("⚠️ Please accept the Terms to continue"), QStringLiteral("termsWarning"),
                              m_signUpPart, QStringLiteral("error"));

    // The captcha reports each verdict; the flag and the button follow through refresh.
    m_captcha = new MathCaptcha(
        [this](bool verdict) {
            _captchaVerified = verdict;
            refresh();
        },
        m_signUpPart);

    column->addLayout(row);
    column->addWidget(m_termsWarning);
    column->addSpacing(4);
    column->addWidget(m_captcha);
    // Made after the rest of the screen, the part would come last in Tab order: put it where
    // it stands, just before the main button.
    QWidget *before = m_mainButton->previousInFocusChain();
    // Each setTabOrder puts the second widget right after the first, so the chain becomes
    // checkbox, link, the captcha's stops, then the main button that followed `before`.
    QWidget::setTabOrder(before, m_termsCheckbox);
    QWidget::setTabOrder(m_termsCheckbox, link);
    QWidget *last = link;
    for (QWidget *w : m_captcha->tabStops()) {
        QWidget::setTabOrder(last, w);
        last = w;
    }
    m_signUpSlot->addWidget(m_signUpPart);
    // Shown at once, since the card it joins is already on screen.
    m_signUpPart->show();

    // The box writes the flag; refresh writes it back with signals blocked, so no loop arises.
    connect(m_termsCheckbox, &QCheckBox::toggled, this, [this](bool checked) {
        _acceptedTerms = checked;
        refresh();
    });
    connect(link, &LinkButton::clicked, this, &LoginScreen::_openTerms);
}

// Sign-in needs only that no request runs; sign-up also needs the terms ticked and the captcha
// solved, e.g. ticked but unsolved stays disabled.
bool LoginScreen::_isButtonEnabled() const {
    if (_isLoading)
        return false;
    return !_isSignUp || (_acceptedTerms && _captchaVerified);
}

// Idempotent over the flags: it may be called any number of times and only rebuilds the sign-up
// part on a mode change.
void LoginScreen::refresh() {
    // The sign-up part comes and goes with the mode; a new one brings a new captcha.
    if (_isSignUp && !m_signUpPart) {
        buildSignUpPart();
    } else if (!_isSignUp && m_signUpPart) {
        // Only the mode toggle gets here, never a control inside the part.
        delete m_signUpPart;
        // Every pointer into the deleted part is cleared, so the checks below and later refreshes
        // see no part.
        m_signUpPart = nullptr;
        m_termsCheckbox = nullptr;
        m_termsWarning = nullptr;
        m_captcha = nullptr;
    }
    if (m_signUpPart) {
        // Blocks the toggled signal so setting the box does not call refresh again from inside it.
        const QSignalBlocker quiet(m_termsCheckbox);
        m_termsCheckbox->setChecked(_acceptedTerms);
        // The warning stays until the terms are ticked.
        m_termsWarning->setVisible(!_acceptedTerms);
    }

    const QString label = _isSignUp ? QStringLiteral("Sign Up") : QStringLiteral("Sign In");
    // Empty while loading so only the spinner shows; the accessible name keeps the label.
    m_mainButton->setText(_isLoading ? QString() : label);
    m_mainButton->setAccessibleName(label);
    m_mainButton->setEnabled(_isButtonEnabled());
    m_spinner->setVisible(_isLoading);
    m_spinner->move((m_mainButton->width() - m_spinner->width()) / 2, (m_mainButton->height() - m_spinner->height()) / 2);
    m_modeToggle->setLink(_isSignUp ? QStringLiteral("Already have an account? Sign In")
                                    : QStringLiteral("Don't have an account? Sign Up"));

    const bool needsVerification = m_auth && m_auth->needsVerification();
    // Sign-up shows it once an email was sent; in either mode it shows whenever the service
    // reports an unverified user.
    const bool showNotice = (_isSignUp && _verificationEmailSent) || needsVerification;
    // The address as typed in the field, untrimmed.
    m_verificationAddress->setText(QStringLiteral("We sent a verification link to ") + _emailController->text());
    m_verificationNotice->setAccessibleDescription(m_verificationAddress->text());
    m_verificationNotice->setVisible(showNotice);

    const std::optional<QString> message = m_auth ? m_auth->errorMessage() : std::nullopt;
    const QString lower = message ? message->toLower() : QString();
    // Messages that mention verifying are left to the verification notice; the check is on the
    // lowered text, so "Please Verify your email" is hidden too, while "Wrong password" shows.
    const bool showError = message && !lower.contains(QLatin1String("verify")) && !lower.contains(QLatin1String("verification"));
    m_errorText->setText(showError ? *message : QString());
    m_errorBox->setAccessibleDescription(m_errorText->text());
    m_errorBox->setVisible(showError);
}

// Both fields are checked every time, so both messages are refreshed even when the first fails.
bool LoginScreen::_validateForm() {
    bool valid = true;
    const auto show = [&valid](QLineEdit *field, QLabel *messageLabel, const std::optional<QString> &message) {
        messageLabel->setText(message.value_or(QString()));
        messageLabel->setVisible(message.has_value());
        // Re-polishing makes the style sheet read the changed "invalid" property.
        field->setProperty("invalid", message.has_value());
        field->style()->unpolish(field);
        field->style()->polish(field);
        field->setAccessibleDescription(message.value_or(QString()));
        valid = valid && !message;
    };
    show(_emailController, m_emailMessage, emailRule(_emailController->text()));
    show(_passwordController, m_passwordMessage, passwordRule(_passwordController->text()));
    return valid;
}

// Nothing is shown once the window has gone.
void LoginScreen::showNotice(const QString &text, NoticeColor color, int seconds) {
    if (m_root)
        m_root->notices().showNotice({text, color, std::chrono::seconds(seconds)});
}

// Order: no second request while one runs, then the field rules, then the terms, and only then the
// loading state.
QCoro::Task<> LoginScreen::_handleAuth() {
    if (_isLoading || !m_auth)
        co_return;
    if (!_validateForm())
        co_return;
    if (_isSignUp && !_acceptedTerms) {
        showNotice(QStringLiteral("🐱 Please accept the Terms and License Agreement to continue"), NoticeColor::Failure);
        co_return;
    }
    _isLoading = true;
    refresh();

    // The guard tells after each wait whether the screen still exists; the provider pointer tells
    // whether the service does.
    const Guard alive = m_lifetime.guard();
    const QPointer<AuthProvider> auth(m_auth);
    // The request follows the mode it started in, whatever the toggle does meanwhile.
    const bool signUp = _isSignUp;
    // The address is trimmed for the request; the password goes as typed.
    const QString email = _emailController->text().trimmed();
    const QString password = _passwordController->text();
    try {
        if (signUp) {
            co_await auth->signUpWithEmailAndPassword(email, password);
            // An unverified user after sign-up means the service sent a verification email:
            // announce it while the screen lives, then sign the new account out.
            if (auth && auth->needsVerification() && auth->user()) {
                if (alive) {
                    _verificationEmailSent = true;
                    refresh();
                    // Read from the field, so only while the screen still exists.
                    showNotice(QStringLiteral("📧 Verification email sent to ") + _emailController->text() +
                                   QStringLiteral("! Check spam folder."),
                               NoticeColor::Success, 6);
                }
                // Not waited for; the new account is signed out whether or not the screen stays.
                detach(auth->signOutAfterRegistration(), QStringLiteral("LoginScreen: sign-out after sign-up"));
            }
        } else {
            // A successful sign-in changes the service's state, and the router follows it.
            co_await auth->signInWithEmailAndPassword(email, password);
        }
    } catch (...) {
        // The service has stored the text that the error box (or the verification notice) shows.
    }
    // A screen gone meanwhile is left untouched.
    if (alive) {
        _isLoading = false;
        refresh();
    }
}

// Only a non-empty trimmed address is required here, not the full address rule.
QCoro::Task<> LoginScreen::_forgotPassword() {
    if (!m_auth)
        co_return;
    const QString email = _emailController->text().trimmed();
    if (email.isEmpty()) {
        showNotice(QStringLiteral("Enter your email to reset password"), NoticeColor::Failure);
        co_return;
    }
    // The request starts at once; mailAction waits for it and reports.
    co_await mailAction(m_auth->sendPasswordResetEmail(email), QStringLiteral("Password reset email sent to ") + email,
                        QStringLiteral("Failed to send reset email: "));
}

QCoro::Task<> LoginScreen::_resendVerificationEmail() {
    if (!m_auth)
        co_return;
    // Sent with the field's trimmed text, whatever it holds.
    co_await mailAction(m_auth->resendEmailVerification(_emailController->text().trimmed()),
                        QStringLiteral("📧 Verification email sent again!"), QStringLiteral("❌ Failed to resend email: "));
}

// Keeps only the window and the texts it was given, so its notice does not depend on the screen
// still existing.
QCoro::Task<> LoginScreen::mailAction(QCoro::Task<> request, QString success, QString failurePrefix) {
    QPointer<TremolarkApp> root(m_root);
    std::optional<QString> failure;
    try {
        co_await std::move(request);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // Notices belong to the window, so they show even if this screen has gone meanwhile.
    if (root)
        root->notices().showNotice({failure ? failurePrefix + *failure : success,
                                    failure ? NoticeColor::Failure : NoticeColor::Success});
}

// Each mode change clears the sign-up progress, so re-entering sign-up starts blank; a request
// already running keeps the mode it started in.
void LoginScreen::_toggleMode() {
    _isSignUp = !_isSignUp;
    _verificationEmailSent = false;
    _acceptedTerms = false;
    _captchaVerified = false;
    refresh();
}

// The terms page goes on top of this screen, which keeps its fields and focus for the return.
void LoginScreen::_openTerms() {
    if (m_root)
        m_root->push(new TermsConditionsScreen);
}

}  // namespace tremolark

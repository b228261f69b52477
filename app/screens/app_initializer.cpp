#include "screens/app_initializer.h"

#include "core/failure.h"
#include "providers/auth_provider.h"
#include "screens/login_screen.h"
#include "screens/main_app_screen.h"
#include "screens/splash_screen.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "utils/logging.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tremolark {
namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

Route chooseRoute(bool isLoading, bool hasUser, bool needsVerification) {
    if (isLoading)
        return Route::Splash;
    if (hasUser && !needsVerification)
        return Route::Main;
    return Route::Login;
}

AppInitializer::AppInitializer(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("appInitializer"));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void AppInitializer::start() {
    if (m_started)
        return;
    m_started = true;
    try {
        m_auth = &TremolarkApp::from(this).authProvider();
    } catch (...) {
        showErrorPlaceholder(QStringLiteral("Error building AppInitializer: ") + failureText(std::current_exception()));
        return;
    }
    connect(m_auth, &AuthProvider::changed, this, &AppInitializer::build);
    build();
}

void AppInitializer::build() {
    if (!m_auth)
        return;
    const AuthProvider &auth = *m_auth;
    log::debug(QStringLiteral("AppInitializer: isLoading=%1, isAuthenticated=%2, needsVerification=%3")
                   .arg(flag(auth.isLoading()), flag(auth.isAuthenticated()), flag(auth.needsVerification())));

    const Route route = chooseRoute(auth.isLoading(), auth.user().has_value(), auth.needsVerification());
    if (m_screen && m_route == route)
        return;
    try {
        switch (route) {
        case Route::Splash: showScreen(new SplashScreen(this)); break;
        case Route::Main: showScreen(new MainAppScreen(this)); break;
        case Route::Login: showScreen(new LoginScreen(this)); break;
        }
        m_route = route;
    } catch (...) {
        showErrorPlaceholder(QStringLiteral("Error building AppInitializer: ") + failureText(std::current_exception()));
    }
}

void AppInitializer::showScreen(QWidget *screen) {
    if (m_screen) {
        // Its own code may still be on the stack (a notification from inside one of its
        // actions), so it goes from the event loop; until then it is out of sight.
        m_layout->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = screen;
    m_layout->addWidget(screen);
    // In a window not yet on screen the screen is shown with the window, and laid out once,
    // at the window's size; a screen replaced before that is never laid out at all.
    if (isVisible())
        screen->show();
}

void AppInitializer::showErrorPlaceholder(const QString &report) {
    // Reported the way the framework reports its own errors.
    log::frameworkErrorFilter(report);
    m_route.reset();
    auto *placeholder = new QLabel(
        QStringLiteral("😿 Tremolark could not start its account service.\nPlease close the application and start it again."),
        this);
    placeholder->setObjectName(QStringLiteral("errorPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setWordWrap(true);
    placeholder->setFont(AppTheme::font(TextStyle::TitleMedium));
    AppTheme::setRole(placeholder, "error");
    showScreen(placeholder);
}

}  // namespace tremolark

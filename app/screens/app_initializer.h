#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tremolark {

class AuthProvider;

enum class Route { Splash, Main, Login };

// The routing rule: loading wins; a user who needs no verification goes to the main screen;
// everyone else to the sign-in screen.
Route chooseRoute(bool isLoading, bool hasUser, bool needsVerification);

// The start-up router: shows exactly one of SplashScreen, MainAppScreen and LoginScreen,
// chosen again on every change of the account service. While the choice stays the same
// the shown screen (and what was typed into it) stays in place.
class AppInitializer : public QWidget {
    Q_OBJECT
public:
    // Shows nothing until start(); `parent` must be inside a TremolarkApp.
    explicit AppInitializer(QWidget *parent = nullptr);

    // Makes the account service (or shows the error placeholder when it cannot be made) and
    // shows the first screen. Runs once.
    void start();

    QWidget *currentScreen() const { return m_screen; }
    // None while the error placeholder is shown.
    std::optional<Route> currentRoute() const { return m_route; }

private:
    void build();
    void showScreen(QWidget *screen);
    void showErrorPlaceholder(const QString &report);

    QVBoxLayout *m_layout;
    QPointer<AuthProvider> m_auth;
    QPointer<QWidget> m_screen;
    std::optional<Route> m_route;
    bool m_started = false;
};

}  // namespace tremolark

#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace tremolark {

class AppInitializer;
class AuthProvider;
class MusicGenerationProvider;
class NoticeArea;

// The application's root: its one top-level window. It owns the long-lived services
// (each made on first use, disposed when the root goes), applies the theme and locale,
// keeps the navigation stack with the start-up router at its bottom, and the notice area.
class TremolarkApp : public QWidget {
    Q_OBJECT
public:
    // How the services are made; empty members use the no-argument constructors.
    struct ServiceFactories {
        std::function<std::unique_ptr<AuthProvider>()> authProvider;
        std::function<std::unique_ptr<MusicGenerationProvider>()> musicGenerationProvider;
    };

    explicit TremolarkApp(ServiceFactories factories = {});
    ~TremolarkApp() override;

    // Shows the window from the event loop, after the events already posted. The account
    // service posts its first auth-state event as it is made, so with nobody remembered the
    // window opens on the sign-in screen, and the splash it started with is never laid out.
    void showAfterPendingEvents();

    // The root a widget is shown in, or null.
    static TremolarkApp *of(const QWidget *widget);
    // The same; throws when the widget is not inside a root.
    static TremolarkApp &from(const QWidget *widget);

    // Made on first use. Throws when it cannot be made (no default Firebase app).
    AuthProvider &authProvider();
    // Made on first use.
    MusicGenerationProvider &musicGenerationProvider();

    NoticeArea &notices() { return *m_notices; }
    AppInitializer *router() const { return m_router; }

    // Shows a screen above the current one and takes it over; pop() removes the top
    // screen again (never the router).
    void push(QWidget *screen);
    void pop();
    QWidget *topScreen() const;

private:
    ServiceFactories m_factories;
    std::unique_ptr<AuthProvider> m_authProvider;
    std::unique_ptr<MusicGenerationProvider> m_musicGenerationProvider;
    QStackedWidget *m_stack;
    AppInitializer *m_router;
    NoticeArea *m_notices;
};

}  // namespace tremolark

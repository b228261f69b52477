#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>

namespace tremolark {

// Shown while the account state is not yet known: badge, title, subtitle, spinner and a
// cat line, centred. No controls.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget *parent = nullptr,
                          std::chrono::milliseconds emergencyTimeout = std::chrono::seconds(10));

private:
    void build();
    void onEmergencyTimeout();

    QWidget *m_content = nullptr;
    QTimer m_emergencyTimer;
};

}  // namespace tremolark

// Renders the application's screens to PNG files, for people to look at. Run it under a
// real X server (scripts/screenshots starts Xvfb) so that the system fonts are used.
#include "screens/splash_screen.h"
#include "utils/app_theme.h"
#include "widgets/notice_area.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

using namespace std::chrono_literals;

namespace {

void save(QWidget &window, const QString &directory, const QString &name) {
    window.resize(1280, 920);
    window.show();
    QTest::qWait(400);  // let animations and queued shows settle
    const QString path = QDir(directory).filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

struct Frame : QWidget {
    tremolark::NoticeArea *notices;
    explicit Frame(QWidget *screen) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        notices = new tremolark::NoticeArea(this);
    }
};

}  // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(directory);
    tremolark::AppTheme::applyToApplication();

    {
        Frame frame(new tremolark::SplashScreen);
        save(frame, directory, QStringLiteral("splash"));
    }
    {
        Frame frame(new tremolark::SplashScreen);
        frame.notices->showNotice({QStringLiteral("Deleting account..."), tremolark::NoticeColor::Neutral, 30s, true});
        save(frame, directory, QStringLiteral("notice-progress"));
        frame.notices->removeAll();
        frame.notices->showNotice({QStringLiteral("📧 Verification email sent to ada@example.com! Check spam folder."),
                                   tremolark::NoticeColor::Success, 30s});
        save(frame, directory, QStringLiteral("notice-success"));
        frame.notices->removeAll();
        frame.notices->showNotice({QStringLiteral("❌ Failed to resend email: Exception: No userId available to resend verification"),
                                   tremolark::NoticeColor::Failure, 30s});
        save(frame, directory, QStringLiteral("notice-failure"));
    }
    return 0;
}

// The real application entry, watched from outside: reports "shown" once the frame in which the
// sign-in screen first paints is complete, then "rss" after a few idle seconds, and closes the
// window. The application's own code is unchanged; the watch is installed when QApplication is
// made.
#include "report.h"
#include "main.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class FirstPaintWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!m_seen && event->type() == QEvent::Paint && watched->objectName() == QLatin1String("loginScreen")) {
            m_seen = true;
            // Runs once the whole frame, every child of the screen included, has been painted.
            QTimer::singleShot(0, qApp, [] { tremolark::bench::report("shown", 1); });
            QTimer::singleShot(3000, qApp, [] {
                tremolark::bench::report("rss", tremolark::bench::residentKiB());
                QApplication::closeAllWindows();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void installWatch() { qApp->installEventFilter(new FirstPaintWatch(qApp)); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installWatch)

int main() { return tremolark::main(); }

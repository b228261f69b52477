// The reference for start-up figures: a bare Qt Widgets window of the application's size
// with one line of text, reporting like the start-up probe does: "shown" once its first frame is
// complete.
#include "report.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent *event) override {
        QWidget::paintEvent(event);
        if (m_seen)
            return;
        m_seen = true;
        QTimer::singleShot(0, this, [] { tremolark::bench::report("shown", 1); });
        QTimer::singleShot(3000, this, [this] {
            tremolark::bench::report("rss", tremolark::bench::residentKiB());
            close();
        });
    }

private:
    bool m_seen = false;
};

}  // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Classical Music Generation with AI")));
    window.resize(1280, 920);
    window.show();
    return QApplication::exec();
}

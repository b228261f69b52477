#include "tremolark_app.h"

#include "core/failure.h"
#include "providers/auth_provider.h"
#include "providers/music_generation_provider.h"
#include "screens/app_initializer.h"
#include "utils/app_theme.h"
#include "widgets/focus_ring.h"
#include "widgets/notice_area.h"

#include <QFileDialog>
#include <QLocale>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tremolark {

TremolarkApp::TremolarkApp(ServiceFactories factories)
    : m_factories(std::move(factories)), m_stack(new QStackedWidget(this)), m_router(nullptr),
      m_notices(nullptr) {
    setObjectName(QStringLiteral("tremolarkApp"));
    setWindowTitle(QStringLiteral("Moss Wren's Tremolark"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    AppTheme::applyToApplication();
    FocusRing::install();
    setAutoFillBackground(true);
    resize(1280, 920);
    // Room for the generation screen's two panes with their controls whole (the form scrolls
    // only up and down); every screen fits in it.
    setMinimumSize(720, 540);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    // Made after the stack so that it stays above every screen.
    m_notices = new NoticeArea(this);
    m_router = new AppInitializer(m_stack);
    // On the stack before its first screen: the stack shows its first page at once, which
    // would lay that screen out before the window has its size.
    m_stack->addWidget(m_router);
    m_router->start();
}

TremolarkApp::~TremolarkApp() {
    // Screens go before the services they look at.
    delete m_stack;
    m_stack = nullptr;
    if (m_musicGenerationProvider)
        m_musicGenerationProvider->dispose();
    m_musicGenerationProvider.reset();
    if (m_authProvider)
        m_authProvider->dispose();
    m_authProvider.reset();
}

void TremolarkApp::showAfterPendingEvents() { QMetaObject::invokeMethod(this, &QWidget::show, Qt::QueuedConnection); }

TremolarkApp *TremolarkApp::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *root = qobject_cast<TremolarkApp *>(const_cast<QWidget *>(w)))
            return root;
    }
    return nullptr;
}

TremolarkApp &TremolarkApp::from(const QWidget *widget) {
    if (TremolarkApp *root = of(widget))
        return *root;
    throw AppException(QStringLiteral("%1 is not inside TremolarkApp")
                           .arg(widget ? widget->metaObject()->className() : "A screen"));
}

AuthProvider &TremolarkApp::authProvider() {
    if (!m_authProvider)
        m_authProvider = m_factories.authProvider ? m_factories.authProvider() : std::make_unique<AuthProvider>();
    return *m_authProvider;
}

MusicGenerationProvider &TremolarkApp::musicGenerationProvider() {
    if (!m_musicGenerationProvider) {
        m_musicGenerationProvider = m_factories.musicGenerationProvider ? m_factories.musicGenerationProvider()
                                                                        : std::make_unique<MusicGenerationProvider>();
        // The service has no widgets; the folder picker is the system's, over this window,
        // with no title and no starting folder.
        m_musicGenerationProvider->setFolderPicker([window = QPointer<TremolarkApp>(this)]() -> std::optional<QString> {
            const QString folder = QFileDialog::getExistingDirectory(window);
            if (folder.isEmpty())
                return std::nullopt;
            return folder;
        });
    }
    return *m_musicGenerationProvider;
}

void TremolarkApp::push(QWidget *screen) {
    m_stack->addWidget(screen);
    m_stack->setCurrentWidget(screen);
    m_notices->raise();
}

void TremolarkApp::pop() {
    if (m_stack->count() <= 1)
        return;
    QWidget *top = m_stack->widget(m_stack->count() - 1);
    m_stack->removeWidget(top);
    top->hide();
    top->deleteLater();
    m_stack->setCurrentIndex(m_stack->count() - 1);
}

QWidget *TremolarkApp::topScreen() const { return m_stack->currentWidget(); }

}  // namespace tremolark

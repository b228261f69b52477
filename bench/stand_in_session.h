#pragma once

// What the measured programs that talk to a stand-in share: a Firebase client signed in with
// the stand-in's demo account, and a run of one task on the event loop.

#include "backend/backend_settings.h"

#include <firebase/app.h>
#include <firebase/auth.h>
#include <firebase/credential_store.h>

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tremolark::bench {

// Signs the demo account in at the stand-in on this port; the backend settings that reach it.
inline QCoro::Task<backend::BackendSettings> signInAtStandIn(int port) {
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    firebase::ServiceSettings settings;
    settings.authEmulatorHost = host;
    settings.firestoreEmulatorHost = host;
    settings.credentialStore = std::make_shared<firebase::MemoryCredentialStore>();
    co_await firebase::App::initializeApp({QStringLiteral("bench-api-key"), QStringLiteral("1:0:web:bench"),
                                           QStringLiteral("0"), QStringLiteral("demo-tremolark"), QString()},
                                          settings);
    co_await firebase::App::instance().auth().signInWithEmailAndPassword(QStringLiteral("demo@tremolark.test"),
                                                                          QStringLiteral("tremolark-demo"));
    backend::BackendSettings backend;
    backend.baseUrl = QStringLiteral("http://") + host;
    co_return backend;
}

// Runs the task made by `start` on the application's event loop; its result is the exit status.
template <typename Start>
int runToExit(QCoreApplication &application, Start start) {
    int status = 1;
    QTimer::singleShot(0, [&] {
        QCoro::connect(start(), &application, [&](int result) {
            status = result;
            QCoreApplication::quit();
        });
    });
    QCoreApplication::exec();
    firebase::App::deleteDefault();
    return status;
}

}  // namespace tremolark::bench

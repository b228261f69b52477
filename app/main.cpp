/*
 * Runs the application: creates the QApplication, installs the log handler and waits for Firebase
 * to initialise from the compiled-in deployment values. It then shows the root window and runs the
 * event loop until it ends.
 */
#include "main.h"

#include "startup.h"
#include "tremolark_app.h"
#include "utils/logging.h"

#include <firebase/app.h>

#include <tremolark/deployment_settings.h>

#include <QApplication>
#include <QLocale>

namespace tremolark {

int main() {
    // The entry takes no arguments; Qt gets a fixed program name.
    static int argc = 1;
    static char programName[] = "tremolark";
    static char *argv[] = {programName, nullptr};
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tremolark"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    log::installMessageHandler();
    firebase::ServiceSettings settings;  // no store given: the OS credential store
    settings.authEmulatorHost = QString::fromUtf8(deployment::kAuthEmulatorHost);
    settings.firestoreEmulatorHost = QString::fromUtf8(deployment::kFirestoreEmulatorHost);
    // Blocks until initialisation finishes, so the root never starts before Firebase is ready.
    QCoro::waitFor(initializeFirebase(
        {
            QString::fromUtf8(deployment::kFirebaseApiKey),
            QString::fromUtf8(deployment::kFirebaseAppId),
            QString::fromUtf8(deployment::kFirebaseMessagingSenderId),
            QString::fromUtf8(deployment::kFirebaseProjectId),
            QString::fromUtf8(deployment::kFirebaseStorageBucket),
        },
        std::move(settings)));

    int status = 0;
    {
        TremolarkApp root;
        root.showAfterPendingEvents();
        status = QApplication::exec();
    }
    // The inner scope has already destroyed the root, so it is gone before the default app is
    // deleted.
    firebase::App::deleteDefault();
    return status;
}

}  // namespace tremolark

/*
 * Runs Firebase start-up as a coroutine that awaits the default app's initialisation and logs
 * either success or the failure's text. Every exception is caught here, so awaiting this task
 * never throws.
 */
#include "startup.h"

#include "core/failure.h"
#include "utils/logging.h"

namespace tremolark {

QCoro::Task<> initializeFirebase(firebase::FirebaseOptions options, firebase::ServiceSettings settings) {
    try {
        co_await firebase::App::initializeApp(std::move(options), std::move(settings));
        log::debug(QStringLiteral("✅ Firebase initialized successfully"));
    } catch (...) {
        log::debug(QStringLiteral("❌ Firebase initialization failed: ") + failureText(std::current_exception()));
    }
}

}  // namespace tremolark

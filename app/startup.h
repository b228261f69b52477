#pragma once

#include <firebase/app.h>

#include <qcoro/qcorotask.h>

namespace tremolark {

// Initialises the default Firebase app and logs the outcome; never fails.
QCoro::Task<> initializeFirebase(firebase::FirebaseOptions options, firebase::ServiceSettings settings);

}  // namespace tremolark

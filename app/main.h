#pragma once

#include <firebase/app.h>

#include <qcoro/qcorotask.h>

namespace tremolark {

// The application's entry: prepares Qt, installs the log filters, initialises Firebase from
// the compiled-in settings and runs the root until the window is closed. Takes no arguments.
int main();

// Initialises the default Firebase app and logs the outcome; never fails.
QCoro::Task<> initializeFirebase(firebase::FirebaseOptions options, firebase::ServiceSettings settings);

}  // namespace tremolark

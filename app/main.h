#pragma once

namespace tremolark {

// The application's entry: prepares Qt, installs the log filters, initialises Firebase from
// the compiled-in settings and runs the root until the window is closed. Takes no arguments.
int main();

}  // namespace tremolark

#ifndef HOST_TEST_SUPPORT_H_
#define HOST_TEST_SUPPORT_H_

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace host_test {

// How long a test waits for something that should happen. It only bounds a failing test:
// every wait ends as soon as its event happens, however slowly Wine starts on a busy machine.
constexpr DWORD kWaitLimitMs = 20000;

// Dispatches messages until `done` holds; false when it still does not after the time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitLimitMs);

// Dispatches every message already queued for this thread.
void PumpPending();

// The folder of the running test program, where every host binary is built.
std::wstring ProgramFolder();

// The stand-in application library of the "testdata" folder, kept loaded for its records.
HMODULE TestApp();
int TestAppRunCount();
std::vector<std::string> TestAppArguments();
bool TestAppArgumentArrayGiven();

// Registrar lookups and channel claims since the engine's last reset.
std::vector<std::string> PluginEvents();

// What InstallPlugins asks the engine for, in order.
const std::vector<std::string>& ExpectedPluginEvents();

std::wstring Utf8ToWide(const std::string& text);

}  // namespace host_test

#endif  // HOST_TEST_SUPPORT_H_

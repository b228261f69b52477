/*
 * Pumps this thread's messages with a bounded wait, finds the build folder, and queries the
 * testdata application library through its exported functions for how often it ran and which
 * arguments it got. TestApp loads that library once and keeps it, so its counters add up across
 * tests and each query looks its function up by name. Plugin events come from the engine's testing
 * interface as text, one event a line.
 */
#include "host_test_support.h"

#include <algorithm>
#include <sstream>

#include "veltrix/veltrix_windows_testing.h"

namespace host_test {

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    // Messages are drained before done is checked, so a condition set by a handler is seen in the
    // same round.
    PumpPending();
    if (done()) return true;
    const ULONGLONG now = ::GetTickCount64();
    // Otherwise sleeps until input arrives or min(remaining, 20) ms pass, e.g. 7 ms when 7 remain,
    // so done is rechecked at least every 20 ms even when nothing is posted.
    if (now >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)),
                                QS_ALLINPUT);
  }
}

void PumpPending() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Left for the test that looks for it.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      // Messages behind WM_QUIT stay queued for the next call.
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  // Keeps everything before the last backslash, e.g. C:\build\host_tests.exe gives C:\build.
  return folder.substr(0, folder.find_last_of(L'\\'));
}

HMODULE TestApp() {
  // Loaded on the first call only and not freed here, so the library's counters last for the whole
  // run.
  static HMODULE app = ::LoadLibraryW((ProgramFolder() + L"\\testdata\\app.so").c_str());
  return app;
}

template <typename Function>
Function TestAppFunction(const char* name) {
  // The double cast turns the FARPROC into the requested function type.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(TestApp(), name)));
}

int TestAppRunCount() { return TestAppFunction<int (*)()>("TestAppRunCount")(); }

std::vector<std::string> TestAppArguments() {
  const int count = TestAppFunction<int (*)()>("TestAppArgumentCount")();
  const auto argument = TestAppFunction<const char* (*)(int)>("TestAppArgument");
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.emplace_back(argument(i));
  return arguments;
}

bool TestAppArgumentArrayGiven() { return TestAppFunction<bool (*)()>("TestAppArgumentArrayGiven")(); }

std::vector<std::string> PluginEvents() {
  // Sized by a first call without a buffer, with one more character kept for the terminator;
  // c_str() then cuts the text at its first NUL.
  std::string text(VeltrixDesktopTestingPluginEvents(nullptr, 0) + 1, '\0');
  VeltrixDesktopTestingPluginEvents(text.data(), text.size());
  std::vector<std::string> events;
  std::istringstream lines(text.c_str());
  for (std::string line; std::getline(lines, line);) events.push_back(line);
  return events;
}

const std::vector<std::string>& ExpectedPluginEvents() {
  static const std::vector<std::string> events{
      "lookup AudioPlaybackPlugin",
      "AudioPlaybackPlugin claims veltrix.audio_playback",
      "lookup CloudFirestorePluginCApi",
      "CloudFirestorePluginCApi claims veltrix.firebase.cloud_firestore",
      "lookup FirebaseAuthPluginCApi",
      "FirebaseAuthPluginCApi claims veltrix.firebase.auth",
      "lookup FirebaseCorePluginCApi",
      "FirebaseCorePluginCApi claims veltrix.firebase.core",
      "lookup UrlLauncherPlugin",
      "UrlLauncherPlugin claims veltrix.url_launcher",
  };
  return events;
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace host_test

/*
 * Runner helpers. OpenDebugConsole points the C streams at a new console and resyncs the C++
 * streams of both this program and the engine library. CollectProgramArguments turns each argument
 * after the program name into UTF-8 through WideToUtf8.
 */
#include "utils.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

#include "veltrix/veltrix_windows.h"

void OpenDebugConsole() {
  if (!::AllocConsole()) return;
  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  // Standard error falls back to standard output's descriptor.
  if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio(true);
  VeltrixDesktopResyncOutputStreams();
}

std::vector<std::string> CollectProgramArguments() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  std::vector<std::string> collected;
  for (int i = 1; i < count; ++i) collected.push_back(WideToUtf8(arguments[i]));
  ::LocalFree(arguments);
  return collected;
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  // Passing -1 counts the terminator too. With WC_ERR_INVALID_CHARS the count is 0 for invalid
  // UTF-16, so 0 and 1 both give an empty string.
  const int withTerminator = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr,
                                                   0, nullptr, nullptr);
  if (withTerminator <= 1) return {};
  const int length = withTerminator - 1;
  std::string utf8(static_cast<size_t>(length), '\0');
  // The explicit length leaves out the terminator and fills the buffer exactly; L"héllo" takes 6
  // bytes.
  const int converted =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(std::wcslen(text)),
                            utf8.data(), length, nullptr, nullptr);
  if (converted == 0) return {};
  return utf8;
}

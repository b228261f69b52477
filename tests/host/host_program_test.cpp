// The built Tremolark.exe: run end to end from a folder of its own, and its resources.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using host_test::ProgramFolder;

// VisibleWindowOf accepts a window only when its class name equals this string exactly, so other
// windows of the same process are ignored.
constexpr wchar_t kWindowClass[] = L"VELTRIX_RUNNER_WIN32_WINDOW";

// Points at the build output, not at an InstallFolder copy, and the resource tests read this file
// directly.
std::wstring TremolarkExe() { return ProgramFolder() + L"\\Tremolark.exe"; }

// A fresh folder holding the program and its libraries, with or without an application.
class InstallFolder {
 public:
  explicit InstallFolder(bool withApplication) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The process id and a per-process counter make each path distinct across concurrent test
    // processes and successive folders, e.g. the second folder made by process 4242 is
    // tremolark-host-4242-2 under the temporary folder.
    path = std::wstring(temp) + L"tremolark-host-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++serial);
    ::CreateDirectoryW(path.c_str(), nullptr);
    // The program and the three libraries it is copied with; a failed copy only clears complete,
    // so the caller must check it before starting anything.
    for (const wchar_t* file : {L"Tremolark.exe", L"veltrix_windows.dll", L"audio_playback_plugin.dll",
                                L"url_launcher_plugin.dll"}) {
      Copy(ProgramFolder() + L"\\" + file, path + L"\\" + file);
    }
    if (withApplication) {
      ::CreateDirectoryW((path + L"\\data").c_str(), nullptr);
      // Leaving this file out is what WithoutTheApplicationExitsWithOneAndShowsNothing sets up.
      Copy(ProgramFolder() + L"\\testdata\\app.so", path + L"\\data\\app.so");
    }
  }

  // Removes only files whose copy succeeded, plus the arguments record the application may have
  // written; files go first because RemoveDirectoryW fails on a folder that is not empty.
  ~InstallFolder() {
    for (const std::wstring& file : copied) ::DeleteFileW(file.c_str());
    ::DeleteFileW((path + L"\\data\\arguments.txt").c_str());
    ::RemoveDirectoryW((path + L"\\data").c_str());
    ::RemoveDirectoryW(path.c_str());
  }

  InstallFolder(const InstallFolder&) = delete;
  InstallFolder& operator=(const InstallFolder&) = delete;

  std::wstring path;
  // Becomes false when any copy fails, and Start asserts on it.
  bool complete = true;

 private:
  void Copy(const std::wstring& from, const std::wstring& to) {
    if (::CopyFileW(from.c_str(), to.c_str(), FALSE)) {
      copied.push_back(to);
    } else {
      complete = false;
    }
  }

  // Shared by every InstallFolder in the process and only incremented, giving each new path its
  // suffix.
  static inline int serial = 0;
  std::vector<std::wstring> copied;
};

// Owns the handles of a started program; ok tells whether process holds anything to close.
struct Started {
  PROCESS_INFORMATION process{};
  bool ok = false;

  ~Started() {
    if (!ok) return;
    // A program still running when the test ends, for example after a failed assertion, is ended
    // with exit code 99 so it does not outlive the test.
    if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(process.hProcess, 99);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
};

// Arguments the stand-in application records, as the program hands them on.
constexpr wchar_t kArguments[] = L"--record-arguments \"two words\" \"\" \u0391\u03b8\u03ae\u03bd\u03b1";
// The UTF-8 form of each argument in kArguments, without the program name; the empty quoted
// argument stays as an empty string in third place.
const std::vector<std::string> kRecordedArguments{"--record-arguments", "two words", "",
                                                  "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"};

// Started from another folder than its own, so that nothing depends on the current directory.
void StartTremolark(const InstallFolder& folder, Started& started) {
  // The executable path is quoted so a temporary folder containing blanks still parses as one
  // program name.
  std::wstring commandLine = L"\"" + folder.path + L"\\Tremolark.exe\" " + kArguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // The current directory is the build folder, not the install folder, so the program has to find
  // its data beside its own file.
  const std::wstring elsewhere = ProgramFolder();
  // With no application name CreateProcessW takes the program from the first token of the command
  // line, and it needs a writable buffer, hence data() on a non-const string.
  started.ok = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, elsewhere.c_str(),
                                &startup, &started.process) != 0;
}

// Returns the first visible top-level window of the given process whose class is kWindowClass, or
// nullptr when there is none yet.
HWND VisibleWindowOf(DWORD processId) {
  struct Search {
    DWORD processId;
    HWND found;
  } search{processId, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* s = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t className[64] = {};
        ::GetClassNameW(window, className, 64);
        // Returning FALSE stops EnumWindows at the first match; TRUE moves on to the next window.
        if (owner == s->processId && ::IsWindowVisible(window) && wcscmp(className, kWindowClass) == 0) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<std::string> RecordedArguments(const InstallFolder& folder) {
  std::vector<std::string> arguments;
  std::FILE* in = _wfopen((folder.path + L"\\data\\arguments.txt").c_str(), L"r");
  if (in == nullptr) return {"<no record>"};
  char line[512];
  while (std::fgets(line, sizeof(line), in) != nullptr) {
    std::string bytes;
    // Stops at the newline or when fewer than two characters remain, so a trailing newline is
    // never decoded.
    for (size_t i = 0; line[i] != '\0' && line[i + 1] != '\0' && line[i] != '\n'; i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(std::string(line + i, 2), nullptr, 16)));
    }
    arguments.push_back(bytes);
  }
  std::fclose(in);
  return arguments;
}

// Returns STILL_ACTIVE when the process has not ended within the time-out, a value that matches
// neither exit code the tests expect; a time-out of 0 only polls.
DWORD ExitCodeAfterWaiting(HANDLE process, DWORD timeoutMs) {
  if (::WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  ::GetExitCodeProcess(process, &code);
  return code;
}

class TremolarkProgram : public ::testing::Test {
 protected:
  // Installs the program into a fresh folder and starts it from another one.
  void Start(bool withApplication) {
    folder = std::make_unique<InstallFolder>(withApplication);
    ASSERT_TRUE(folder->complete);
    StartTremolark(*folder, started);
    ASSERT_TRUE(started.ok);
  }

  std::unique_ptr<InstallFolder> folder;
  Started started;
};

TEST_F(TremolarkProgram, OpensItsWindowHandsOnItsArgumentsAndExitsWithZeroWhenClosed) {
  ASSERT_NO_FATAL_FAILURE(Start(/*withApplication=*/true));

  HWND window = nullptr;
  const ULONGLONG deadline = ::GetTickCount64() + host_test::kWaitLimitMs;
  // Polls every 20 ms until the window shows, the deadline passes or the process ends early,
  // whichever comes first.
  while (window == nullptr && ::GetTickCount64() < deadline &&
         ::WaitForSingleObject(started.process.hProcess, 20) == WAIT_TIMEOUT) {
    window = VisibleWindowOf(started.process.dwProcessId);
  }
  ASSERT_NE(window, nullptr) << "no visible window";

  wchar_t title[64] = {};
  ::GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Tremolark");
  RECT frame{};
  ::GetWindowRect(window, &frame);
  // GetWindowRect measures the outer frame, so these are the frame's position and size on screen.
  EXPECT_EQ(frame.left, 10);
  EXPECT_EQ(frame.top, 10);
  EXPECT_EQ(frame.right - frame.left, 1280);
  EXPECT_EQ(frame.bottom - frame.top, 920);

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  // Closing the window must end the process with code 0, and the record is read only after that
  // exit, so the file is complete when opened.
  EXPECT_EQ(ExitCodeAfterWaiting(started.process.hProcess, host_test::kWaitLimitMs), 0u);
  EXPECT_EQ(RecordedArguments(*folder), kRecordedArguments);
}

TEST_F(TremolarkProgram, WithoutTheApplicationExitsWithOneAndShowsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(/*withApplication=*/false));

  // Watched until it ends, which it must do by itself well within the limit.
  bool shown = false;
  const ULONGLONG deadline = ::GetTickCount64() + host_test::kWaitLimitMs;
  // Polls every 5 ms, tighter than the other test, so a window that appears only briefly is still
  // likely to be seen before the process exits.
  while (::GetTickCount64() < deadline && ::WaitForSingleObject(started.process.hProcess, 5) == WAIT_TIMEOUT) {
    if (VisibleWindowOf(started.process.dwProcessId) != nullptr) {
      shown = true;
      break;
    }
  }
  EXPECT_FALSE(shown);
  // Polls without waiting: if the loop ran out the deadline the program is still running and gives
  // STILL_ACTIVE instead of 1.
  EXPECT_EQ(ExitCodeAfterWaiting(started.process.hProcess, 0), 1u) << "still running after the limit";
}

// The version block, the icon group and the manifest, read back from the program file.
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Maps the program file for its resources only, without running its code or loading its
    // libraries.
    module = ::LoadLibraryExW(TremolarkExe().c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override {
    if (module != nullptr) ::FreeLibrary(module);
  }

  // Returns the raw bytes of the resource with this id and type, or an empty string when it is
  // absent; the bytes are not terminated, so their length comes from SizeofResource.
  std::string Resource(const wchar_t* type, WORD id) {
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return {};
    const auto* data = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    return std::string(data, ::SizeofResource(module, found));
  }

  HMODULE module = nullptr;
};

std::wstring VersionString(const std::vector<BYTE>& block, const std::wstring& name) {
  void* value = nullptr;
  UINT length = 0;
  // The key names the language and code page block; its 0409 is 1033 in decimal, the translation
  // word checked at the end of the version test.
  const std::wstring path = L"\\StringFileInfo\\040904b0\\" + name;
  // A missing or empty value gives <missing>, which fails the comparison visibly.
  if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return L"<missing>";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST_F(ProgramResources, CarriesItsVersionBlock) {
  const std::wstring exe = TremolarkExe();
  DWORD ignored = 0;
  // A size of 0 means the file has no version block.
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"FileDescription", L"Tremolark - AI Classical Music Generator"},
      {L"FileVersion", L"1.0.0+1"},
      {L"ProductVersion", L"1.0.0+1"},
      {L"CompanyName", L"Tremolark"},
      {L"InternalName", L"Tremolark"},
      {L"ProductName", L"Tremolark"},
      {L"OriginalFilename", L"Tremolark.exe"},
  };
  for (const auto& [name, expected] : strings) EXPECT_EQ(VersionString(block, name), expected);
  EXPECT_NE(VersionString(block, L"LegalCopyright").find(L"Copyright"), std::wstring::npos);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word holds the major and the low word the minor number, and LS holds build then
  // revision, so 1.0.0+1 gives 0x00010000 and 0x00000001.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

  WORD* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
  EXPECT_EQ(translation[0], 1033);
}

TEST_F(ProgramResources, ManifestAsksForInvokerRightsPerMonitorDpiAndWindows10) {
  const std::string manifest = Resource(RT_MANIFEST, 1);
  ASSERT_FALSE(manifest.empty());
  // Each expected piece is searched as a substring of the raw manifest text, so attribute order
  // and layout do not matter.
  for (const char* expected : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<",
                               "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
  }
}

TEST_F(ProgramResources, IconGroup101HoldsOne48By48ImageOf32Bits) {
  const std::string group = Resource(RT_GROUP_ICON, 101);
  // Header (reserved, type, count) and one 14-byte entry.
  ASSERT_EQ(group.size(), 6u + 14u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
  // The group layout puts the image count at bytes 4 and 5, little-endian; the 14-byte entry
  // starts at byte 6 with width and height, has the bit count at 12 and 13 and ends with the icon
  // resource id at 18 and 19.
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 1);
  EXPECT_EQ(bytes[6], 48);
  EXPECT_EQ(bytes[7], 48);
  EXPECT_EQ(bytes[12] | bytes[13] << 8, 32);
  const WORD iconId = static_cast<WORD>(bytes[18] | bytes[19] << 8);
  // The group only refers to its image by id, so the RT_ICON resource it names must exist too.
  EXPECT_FALSE(Resource(RT_ICON, iconId).empty());
}

}  // namespace

// Start-up utilities: UTF-16 to UTF-8, the command line, the engine project and the plug-ins.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "plugin_registrant.h"
#include "utils.h"
#include "veltrix/engine_project.h"
#include "veltrix/veltrix_view_controller.h"
#include "veltrix/veltrix_windows_testing.h"

namespace {

using host_test::PluginEvents;

// An unpaired surrogate anywhere empties the whole result rather than dropping one unit, e.g. a,
// D800, b gives an empty string, not ab.
TEST(WideToUtf8, ConvertsValidTextAndEmptiesInvalidText) {
  const wchar_t highAlone[] = {L'a', 0xD800, L'b', 0};
  const wchar_t lowAlone[] = {0xDC00, L'x', 0};
  const wchar_t highAtEnd[] = {L'x', L'y', 0xDBFF, 0};
  const wchar_t pair[] = {0xD834, 0xDD1E, 0};  // U+1D11E, the G clef
  struct Case {
    const char* name;
    const wchar_t* text;
    std::string expected;
  } cases[] = {
      {"null", nullptr, ""},
      {"empty", L"", ""},
      {"ASCII", L"Tremolark 1.0", "Tremolark 1.0"},
      {"Greek", L"\u0391\u03b8\u03ae\u03bd\u03b1", "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"},
      {"surrogate pair", pair, "\xf0\x9d\x84\x9e"},
      {"unpaired high surrogate", highAlone, ""},
      {"unpaired low surrogate", lowAlone, ""},
      {"high surrogate at the end", highAtEnd, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string converted = WideToUtf8(c.text);
    EXPECT_EQ(converted, c.expected);
    // No terminator inside the string.
    EXPECT_EQ(converted.size(), c.expected.size());
  }
}

// Runs the probe program, which prints what CollectProgramArguments gives it.
std::vector<std::string> ArgumentsOfProbeStartedWith(std::wstring commandLine) {
  // The pipe is created inheritable so the probe can take the write end as its output.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  // The read end is then made non-inheritable, so the probe holds only the write end.
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {"pipe failed"};
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  const std::wstring probe = host_test::ProgramFolder() + L"\\arguments_probe.exe";
  // The probe path is passed apart from the command line, so each case chooses the program name
  // text, e.g. probe.exe, that CollectProgramArguments must skip.
  const BOOL started = ::CreateProcessW(probe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  ::CloseHandle(writeEnd);
  // The parent's write end was closed just before, so ReadFile below reports end of file once the
  // probe exits instead of blocking.
  if (!started) {
    ::CloseHandle(readEnd);
    return {"start failed"};
  }

  std::string output;
  char buffer[512];
  DWORD read = 0;
  while (::ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) output.append(buffer, read);
  ::CloseHandle(readEnd);
  ::WaitForSingleObject(process.hProcess, host_test::kWaitLimitMs);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  std::vector<std::string> arguments;
  size_t at = 0;
  // Only lines up to end count; a line without the arg prefix, or output lacking end, yields one
  // unexpected output entry holding the raw text.
  for (size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = output.substr(at, end - at);
    // printf in text mode ends lines with CR LF here, so the CR is dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "end") return arguments;
    if (line.rfind("arg ", 0) != 0) break;
    std::string bytes;
    // Starts after the four-character arg prefix and decodes two hex digits at a time, e.g. arg
    // 6869 gives hi.
    for (size_t i = 4; i + 1 < line.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
    arguments.push_back(bytes);
  }
  return {"unexpected output: " + output};
}

TEST(CollectProgramArguments, SplitsAfterTheProgramNameAndConvertsEachArgument) {
  // A lone high surrogate inside the command line checks that an argument WideToUtf8 cannot
  // convert becomes empty without shifting the ones after it.
  std::wstring withBadArgument = L"probe.exe first ";
  withBadArgument += static_cast<wchar_t>(0xD800);
  withBadArgument += L" last";
  struct Case {
    const char* name;
    std::wstring commandLine;
    std::vector<std::string> expected;
  } cases[] = {
      {"no arguments", L"probe.exe", {}},
      {"quoted program name", L"\"C:\\Program Files\\probe.exe\"", {}},
      {"quoted argument with a blank", L"probe.exe \"two words\" plain", {"two words", "plain"}},
      {"empty quoted argument", L"probe.exe \"\" after", {"", "after"}},
      {"Greek letters", L"probe.exe \u0391\u03b8\u03ae\u03bd\u03b1.mid",
       {"\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1.mid"}},
      {"unconvertible argument stays in its place", withBadArgument, {"first", "", "last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArgumentsOfProbeStartedWith(c.commandLine), c.expected);
  }
}

TEST(EngineProject, JoinsTheFolderWithEachFileAsItStands) {
  struct Case {
    std::wstring folder, assets, icu, app;
  } cases[] = {
      {L"data", L"data\\veltrix_assets", L"data\\icudtl.dat", L"data\\app.so"},
      {L"C:\\apps\\", L"C:\\apps\\\\veltrix_assets", L"C:\\apps\\\\icudtl.dat", L"C:\\apps\\\\app.so"},
      {L"..\\data", L"..\\data\\veltrix_assets", L"..\\data\\icudtl.dat", L"..\\data\\app.so"},
  };
  for (const Case& c : cases) {
    const EngineProject project(c.folder);
    EXPECT_EQ(project.assetFolder, c.assets);
    EXPECT_EQ(project.icuDataFile, c.icu);
    EXPECT_EQ(project.appLibraryFile, c.app);
    EXPECT_EQ(project.entryPointName, "");
    EXPECT_TRUE(project.entryPointArguments.empty());
    EXPECT_EQ(project.gpuPreference, 0);
    EXPECT_EQ(project.uiThreadPolicy, 0);
  }
}

class EngineTest : public ::testing::Test {
 protected:
  // The testdata library must load before any engine starts; the engine testing state is reset
  // before and after each test so PluginEvents holds only this test's events, and TearDown drains
  // messages the engine left queued.
  void SetUp() override {
    ASSERT_NE(host_test::TestApp(), nullptr);
    VeltrixDesktopTestingReset();
  }
  void TearDown() override {
    VeltrixDesktopTestingReset();
    host_test::PumpPending();
  }
};

TEST_F(EngineTest, ApplicationReceivesTheProjectArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool arrayGiven;
  } cases[] = {
      {"none: count 0 and no array", {}, false},
      {"in order, blanks and empties kept", {"two words", "", "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineProject project(L"testdata");
    project.entryPointArguments = c.arguments;
    // The run count adds up because the library stays loaded across cases, so each case compares
    // against the count just before it.
    const int runsBefore = host_test::TestAppRunCount();
    VeltrixViewController controller(320, 200, project);
    ASSERT_NE(controller.Engine(), nullptr);
    ASSERT_NE(controller.View(), nullptr);
    EXPECT_EQ(host_test::TestAppRunCount(), runsBefore + 1);
    // An empty argument list is expected to reach the application as no array at all, not as an
    // empty one.
    EXPECT_EQ(host_test::TestAppArgumentArrayGiven(), c.arrayGiven);
    EXPECT_EQ(host_test::TestAppArguments(), c.arguments);
  }
}

TEST_F(EngineTest, MissingApplicationLibraryGivesNoEngineAndNoView) {
  const EngineProject project(L"no-such-folder");
  VeltrixViewController controller(320, 200, project);
  EXPECT_EQ(controller.Engine(), nullptr);
  EXPECT_EQ(controller.View(), nullptr);
  // With no engine the controller handles no window message and returns nullopt.
  EXPECT_EQ(controller.HandleTopLevelWindowProc(nullptr, WM_FONTCHANGE, 0, 0), std::nullopt);
}

TEST_F(EngineTest, InstallPluginsRegistersAllFiveInOrderEachWithItsOwnRegistrar) {
  VeltrixViewController controller(320, 200, EngineProject(L"testdata"));
  ASSERT_NE(controller.Engine(), nullptr);
  InstallPlugins(*controller.Engine());
  // Each plug-in is looked up and claims its channel before the next one is looked up.
  EXPECT_EQ(PluginEvents(), host_test::ExpectedPluginEvents());
}

// Every plug-in is asked even when the registry has no registrar for it.
class EmptyRegistry : public PluginRegistry {
 public:
  // Answers every lookup with nullptr and records the names asked, in order.
  VeltrixDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& pluginName) override {
    asked.push_back(pluginName);
    return nullptr;
  }
  std::vector<std::string> asked;
};

TEST_F(EngineTest, InstallPluginsAsksForEveryPluginWhateverTheRegistryGives) {
  EmptyRegistry registry;
  InstallPlugins(registry);
  // All five names are asked for in a fixed order even though each lookup returns nothing.
  EXPECT_EQ(registry.asked,
            (std::vector<std::string>{"AudioPlaybackPlugin", "CloudFirestorePluginCApi", "FirebaseAuthPluginCApi",
                                      "FirebaseCorePluginCApi", "UrlLauncherPlugin"}));
}

}  // namespace

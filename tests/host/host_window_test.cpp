// The top-level window: real windows under Wine, with the engine's test controls.
#include <gtest/gtest.h>

#include <windows.h>

#include <dwmapi.h>

#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "veltrix/veltrix_windows_testing.h"
#include "veltrix_window.h"
#include "win32_window.h"

namespace {

// One intercepted DwmSetWindowAttribute call. The value is read as a BOOL only when the size
// matches a BOOL; otherwise it is -1, so a call with the wrong size can never pass for a TRUE or
// FALSE.
struct DwmCall {
  HWND window;
  DWORD attribute;
  BOOL value;
  DWORD size;
};

// Function-local static, so the replacement DwmSetWindowAttribute can append to it before any test
// fixture exists. Each test clears it in SetUp and compares it against what the host should have
// sent.
std::vector<DwmCall>& DwmCalls() {
  static std::vector<DwmCall> calls;
  return calls;
}

}  // namespace

// The test program's own DwmSetWindowAttribute: the linker takes it instead of dwmapi's, so
// every call the host makes lands here.
HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  // Records the call and reports success without touching any window. Tests see exactly what the
  // host asked for, whatever the desktop would do.
  DwmCalls().push_back({window, attribute, size == sizeof(BOOL) ? *static_cast<const BOOL*>(value) : -1, size});
  return S_OK;
}

namespace {

using host_test::PumpPending;
using host_test::PumpUntil;

// Tests check this class name on created windows. They also use it to see whether the last window
// object has unregistered it.
constexpr wchar_t kWindowClass[] = L"VELTRIX_RUNNER_WIN32_WINDOW";
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// Writes AppsUseLightTheme as a REG_DWORD, the form the host reads. 0 asks for a dark title bar
// and 1 for a light one.
void SetLightTheme(DWORD value) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, REG_DWORD, &value, sizeof(value));
}

// Writes the same value as REG_SZ text, including the terminating null in the byte count. It
// checks that a value of the wrong registry type is ignored.
void SetLightThemeAsText(const wchar_t* text) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, REG_SZ, text,
                    static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

// Deletes the value, so the host sees no preference. SetUp and TearDown both call it, so one
// test's setting never reaches another.
void RemoveLightTheme() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue); }

// Looks the class up in this executable's module. A nonzero result means some window object still
// holds the registration.
bool WindowClassRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return ::GetClassInfoExW(::GetModuleHandleW(nullptr), kWindowClass, &info) != 0;
}

RECT WindowRect(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

RECT ClientRect(HWND window) {
  RECT rect{};
  ::GetClientRect(window, &rect);
  return rect;
}

// The child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child) {
  // Starts from screen coordinates, then maps both corners of the RECT, read as two POINTs, into
  // the parent's client space. The result can then be compared directly with GetClientRect.
  RECT rect = WindowRect(child);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// RECT has no equality operator, so the four edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints origin and size rather than edges, so a failing EXPECT_EQ shows readable values such as
// "(10, 10) 1280 x 920".
std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ") " + std::to_string(r.right - r.left) +
         " x " + std::to_string(r.bottom - r.top);
}

// Reaches the protected message handling, for messages without a native window.
class PlainWindow : public Win32Window {
 public:
  using Win32Window::HandleWindowMessage;
};

// Exposes HandleWindowMessage and inherits the constructors. A test can then feed messages to the
// handler for a window handle that is not its own, before and after the native window exists.
class ProbedVeltrixWindow : public VeltrixWindow {
 public:
  using VeltrixWindow::HandleWindowMessage;
  using VeltrixWindow::VeltrixWindow;
};

// Points at the testdata folder, where the application library is found. A folder without it makes
// OpenWindow fail.
EngineProject TestProject() { return EngineProject(L"testdata"); }

// The origin and size are in 96-DPI units. OpenWindow scales them by the monitor DPI before
// creating the window.
bool OpenTestWindow(Win32Window& window) {
  return window.OpenWindow(L"Tremolark", WindowOrigin{10, 10}, WindowExtent{1280, 920});
}

class WindowTest : public ::testing::Test {
 protected:
  // Every test starts from reset engine test controls, an empty DWM call log and no theme
  // preference.
  void SetUp() override {
    ASSERT_NE(host_test::TestApp(), nullptr);
    VeltrixDesktopTestingReset();
    DwmCalls().clear();
    RemoveLightTheme();
  }
  // Resets the controls and pumps pending messages first, so windows destroyed during the test
  // finish their teardown.
  void TearDown() override {
    RemoveLightTheme();
    VeltrixDesktopTestingReset();
    PumpPending();
    // Removes any WM_QUIT a closed window posted. Otherwise a later test's message pumping would
    // see it.
    MSG quit;
    ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }

  // Opens the window and waits for the first frame to show it.
  static void OpenAndShow(Win32Window& window) {
    // ASSERT inside a helper only returns from the helper, so callers see the failure only through
    // gtest's fatal-failure flag.
    ASSERT_TRUE(OpenTestWindow(window));
    // Waits for the first frame, which is what makes the host show the window.
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(window.NativeWindow()) != 0; }));
  }
};

TEST_F(WindowTest, OpenWindowScalesOriginAndSizeToTheMonitorDpi) {
  // The expected rectangles scale both origin and size by dpi/96. At 120 the factor is 1.25: 10
  // becomes 12.5, truncated to 12; 1280 becomes 1600; 920 becomes 1150. At 144 the factor is 1.5,
  // giving 15, 1920 and 1380.
  struct Case {
    UINT dpi;
    RECT expected;
  } cases[] = {
      {96, {10, 10, 10 + 1280, 10 + 920}},
      {120, {12, 12, 12 + 1600, 12 + 1150}},  // 12.5 truncated
      {144, {15, 15, 15 + 1920, 15 + 1380}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("DPI " + std::to_string(c.dpi));
    // Set before each open, because OpenWindow reads the DPI at creation time.
    VeltrixDesktopTestingSetMonitorDpi(c.dpi);
    PlainWindow window;
    ASSERT_TRUE(OpenTestWindow(window));
    const HWND native = window.NativeWindow();
    EXPECT_EQ(Describe(WindowRect(native)), Describe(c.expected));

    wchar_t className[64] = {};
    ::GetClassNameW(native, className, 64);
    EXPECT_STREQ(className, kWindowClass);
    wchar_t title[64] = {};
    ::GetWindowTextW(native, title, 64);
    EXPECT_STREQ(title, L"Tremolark");
    // Every WS_OVERLAPPEDWINDOW bit must be present. Extra style bits are allowed.
    EXPECT_EQ(::GetWindowLongPtrW(native, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    // OpenWindow alone never shows the window. Showing waits for a first frame, which a
    // PlainWindow has no content to draw.
    EXPECT_FALSE(::IsWindowVisible(native));
  }
}

// Each case lists the BOOL values the host should pass to DWM. An empty list means the host must
// make no call at all.
TEST_F(WindowTest, TitleBarIsDarkOnlyWhenAppsPreferDark) {
  struct Case {
    const char* name;
    std::function<void()> setting;
    std::vector<BOOL> darkValues;
  } cases[] = {
      {"0: dark", [] { SetLightTheme(0); }, {TRUE}},
      {"1: light", [] { SetLightTheme(1); }, {FALSE}},
      {"missing: untouched", [] {}, {}},
      {"text instead of a number: untouched", [] { SetLightThemeAsText(L"0"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's value first, so the "missing" case really has no value.
    RemoveLightTheme();
    c.setting();
    // Cleared after the registry write and before opening, so only calls made during OpenWindow
    // are counted.
    DwmCalls().clear();
    PlainWindow window;
    ASSERT_TRUE(OpenTestWindow(window));
    std::vector<BOOL> darkValues;
    // Every call must target this window with attribute 20 and a 4-byte BOOL. Only the values
    // differ between cases.
    for (const DwmCall& call : DwmCalls()) {
      EXPECT_EQ(call.window, window.NativeWindow());
      EXPECT_EQ(call.attribute, 20u);
      EXPECT_EQ(call.size, 4u);
      darkValues.push_back(call.value);
    }
    EXPECT_EQ(darkValues, c.darkValues);
  }
}

// The host rereads the preference on each colour-change message. With the value gone, it leaves
// the title bar as it was.
TEST_F(WindowTest, ColourSettingChangeReappliesTheTitleBar) {
  SetLightTheme(1);
  PlainWindow window;
  ASSERT_TRUE(OpenTestWindow(window));
  // Exactly one call at open: light (1) gives FALSE.
  ASSERT_EQ(DwmCalls().size(), 1u);

  SetLightTheme(0);
  // After switching to dark (0), the message returns 0 and adds one call with TRUE.
  EXPECT_EQ(::SendMessageW(window.NativeWindow(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
  ASSERT_EQ(DwmCalls().size(), 2u);
  EXPECT_EQ(DwmCalls().back().value, TRUE);

  RemoveLightTheme();
  ::SendMessageW(window.NativeWindow(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  // With no value, the handler makes no DWM call, so the count stays at 2.
  EXPECT_EQ(DwmCalls().size(), 2u);
}

// OpenWindow calls the application's entry exactly once and installs the plugins. It also creates
// one child that fills the client area.
TEST_F(WindowTest, OpenWindowRunsTheApplicationAndInstallsThePlugins) {
  const int runsBefore = host_test::TestAppRunCount();
  VeltrixWindow window(TestProject());
  ASSERT_TRUE(OpenTestWindow(window));
  EXPECT_EQ(host_test::TestAppRunCount(), runsBefore + 1);
  EXPECT_EQ(host_test::PluginEvents(), host_test::ExpectedPluginEvents());

  const HWND child = ::GetWindow(window.NativeWindow(), GW_CHILD);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(::GetParent(child), window.NativeWindow());
  EXPECT_EQ(Describe(ChildRect(child)), Describe(ClientRect(window.NativeWindow())));
}

// Holding frames keeps the first frame from being drawn, so the window must stay hidden after
// pending messages are handled.
TEST_F(WindowTest, InvisibleUntilTheFirstFrameThenShownOnlyOnce) {
  VeltrixDesktopTestingHoldFrames(true);
  VeltrixWindow window(TestProject());
  ASSERT_TRUE(OpenTestWindow(window));
  const HWND native = window.NativeWindow();
  PumpPending();
  EXPECT_FALSE(::IsWindowVisible(native));
  EXPECT_EQ(VeltrixDesktopTestingFramesDrawn(), 0u);

  // Releasing the hold lets the first frame draw, and that frame shows the window.
  VeltrixDesktopTestingHoldFrames(false);
  ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(native) != 0; }));

  // Later frames leave the visibility alone.
  ::ShowWindow(native, SW_HIDE);
  // Hides the window by hand, then requests one more frame on the child. The window must stay
  // hidden, proving only the first frame shows it.
  const unsigned framesBefore = VeltrixDesktopTestingFramesDrawn();
  VeltrixDesktopTestingRequestFrame(::GetWindow(native, GW_CHILD));
  ASSERT_TRUE(PumpUntil([&] { return VeltrixDesktopTestingFramesDrawn() > framesBefore; }));
  EXPECT_FALSE(::IsWindowVisible(native));
}

// The project folder has no application, so OpenWindow returns false. The native window is still
// created, but stays hidden, childless and without plugins.
TEST_F(WindowTest, WithoutTheApplicationOpenWindowFailsAndNothingIsShown) {
  HWND native = nullptr;
  {
    VeltrixWindow window(EngineProject(L"no-such-folder"));
    EXPECT_FALSE(OpenTestWindow(window));
    native = window.NativeWindow();
    ASSERT_NE(native, nullptr);
    PumpPending();
    EXPECT_FALSE(::IsWindowVisible(native));
    EXPECT_EQ(::GetWindow(native, GW_CHILD), nullptr);
    EXPECT_TRUE(host_test::PluginEvents().empty());
  }
  // Leaving the scope destroys the object. That also destroys its window and, as the last object,
  // unregisters the class.
  EXPECT_FALSE(::IsWindow(native));
  EXPECT_FALSE(WindowClassRegistered());
}

// Covers both resize paths: a real SetWindowPos, and a WM_SIZE sent directly after the child was
// moved by hand. Either way the handler stretches the child over the client area.
TEST_F(WindowTest, ResizingKeepsTheChildCoveringTheClientArea) {
  VeltrixWindow window(TestProject());
  ASSERT_TRUE(OpenTestWindow(window));
  const HWND native = window.NativeWindow();
  const HWND child = ::GetWindow(native, GW_CHILD);
  ASSERT_NE(child, nullptr);

  ::SetWindowPos(native, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(Describe(ChildRect(child)), Describe(ClientRect(native)));

  ::MoveWindow(child, 5, 5, 10, 10, FALSE);
  EXPECT_EQ(::SendMessageW(native, WM_SIZE, SIZE_RESTORED, 0), 0);
  EXPECT_EQ(Describe(ChildRect(child)), Describe(ClientRect(native)));
}

// WM_ACTIVATE hands focus to the engine's child. The handler returns 0 and does no default
// processing, which would otherwise focus the frame itself.
TEST_F(WindowTest, ActivationFocusesTheChildAndOnlyTheChild) {
  VeltrixWindow window(TestProject());
  OpenAndShow(window);
  const HWND child = ::GetWindow(window.NativeWindow(), GW_CHILD);
  ::SetFocus(nullptr);
  EXPECT_EQ(::SendMessageW(window.NativeWindow(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(::GetFocus(), child);

  // With no child, activation takes no default processing, so nothing gets the focus.
  PlainWindow bare;
  ASSERT_TRUE(OpenTestWindow(bare));
  bare.MakeVisible();
  ::SetFocus(nullptr);
  EXPECT_EQ(::SendMessageW(bare.NativeWindow(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(::GetFocus(), nullptr);
}

// The suggested rectangle is the 120-DPI size from the scaling test, placed at a new origin. The
// handler must adopt it exactly.
TEST_F(WindowTest, DpiChangeAppliesTheSuggestedRectangle) {
  VeltrixWindow window(TestProject());
  OpenAndShow(window);
  RECT suggested{40, 50, 40 + 1600, 50 + 1150};
  EXPECT_EQ(::SendMessageW(window.NativeWindow(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                           reinterpret_cast<LPARAM>(&suggested)),
            0);
  EXPECT_EQ(Describe(WindowRect(window.NativeWindow())), Describe(suggested));
}

// When the engine's test control consumes a message, SendMessage returns the engine's result, 1234
// here. The host skips its own handling: fonts are not reloaded, the child keeps its hand-set
// place (5, 5, 10 x 10, so RECT 5, 5, 15, 15), and closing does not destroy the window.
TEST_F(WindowTest, MessageConsumedByTheEngineReachesNothingElse) {
  struct Case {
    const char* name;
    UINT message;
    std::function<bool(HWND native, HWND child)> untouched;
  } cases[] = {
      {"font change: no font reload", WM_FONTCHANGE,
       [](HWND, HWND) { return VeltrixDesktopTestingFontReloads() == 0; }},
      {"size: child keeps its place", WM_SIZE,
       [](HWND, HWND child) { return SameRect(ChildRect(child), RECT{5, 5, 15, 15}); }},
      {"close: window stays", WM_CLOSE, [](HWND native, HWND) { return ::IsWindow(native) != 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, so the font reload count and consumed message start clean.
    VeltrixDesktopTestingReset();
    VeltrixWindow window(TestProject());
    ASSERT_TRUE(OpenTestWindow(window));
    const HWND native = window.NativeWindow();
    const HWND child = ::GetWindow(native, GW_CHILD);
    ::MoveWindow(child, 5, 5, 10, 10, FALSE);

    VeltrixDesktopTestingConsumeMessage(c.message, 1234);
    EXPECT_EQ(::SendMessageW(native, c.message, 0, 0), 1234);
    EXPECT_TRUE(c.untouched(native, child));
    // Turns consumption off again before the window is destroyed at the end of the iteration.
    VeltrixDesktopTestingConsumeMessage(0, 0);
  }
}

// A message-only STATIC window supplies the default WM_FONTCHANGE result to compare against. It
// also stands in as a foreign handle for the probe calls.
TEST_F(WindowTest, FontChangeReloadsFontsOnlyWhileTheContentExists) {
  const HWND other = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  const LRESULT baseResult = ::DefWindowProcW(other, WM_FONTCHANGE, 0, 0);

  ProbedVeltrixWindow window(TestProject());
  // Before OpenWindow there is no engine content, so the message just gets default handling and
  // fonts are not reloaded.
  EXPECT_EQ(window.HandleWindowMessage(other, WM_FONTCHANGE, 0, 0), baseResult);
  EXPECT_EQ(VeltrixDesktopTestingFontReloads(), 0u);

  // With content present, the message reloads fonts once and still returns the default result.
  ASSERT_TRUE(OpenTestWindow(window));
  EXPECT_EQ(::SendMessageW(window.NativeWindow(), WM_FONTCHANGE, 0, 0), baseResult);
  EXPECT_EQ(VeltrixDesktopTestingFontReloads(), 1u);

  ::DestroyWindow(window.NativeWindow());
  // After DestroyWindow the content is gone, so no second reload happens.
  EXPECT_EQ(window.HandleWindowMessage(other, WM_FONTCHANGE, 0, 0), baseResult);
  EXPECT_EQ(VeltrixDesktopTestingFontReloads(), 1u);
  ::DestroyWindow(other);
}

// Runs once asking for WM_QUIT on destroy and once not. Each iteration's object ends at the end of
// its loop body.
TEST_F(WindowTest, ClosingReleasesTheContentAndPostsQuitOnlyWhenAsked) {
  for (const bool postQuit : {true, false}) {
    SCOPED_TRACE(postQuit ? "post quit" : "no quit");
    VeltrixWindow window(TestProject());
    OpenAndShow(window);
    const HWND native = window.NativeWindow();
    const HWND child = ::GetWindow(native, GW_CHILD);
    // Set after opening, so it applies to the destruction that WM_CLOSE triggers.
    window.SetPostQuitOnDestroy(postQuit);

    ::SendMessageW(native, WM_CLOSE, 0, 0);
    // Closing destroys the frame and child and clears the object's handle, yet the object itself
    // lives on.
    EXPECT_FALSE(::IsWindow(native));
    EXPECT_FALSE(::IsWindow(child));
    EXPECT_EQ(window.NativeWindow(), nullptr);
    // The object still counts, so the class stays until it is gone.
    EXPECT_TRUE(WindowClassRegistered());

    MSG quit{};
    // A WM_QUIT with exit code 0 must be queued exactly when it was asked for.
    EXPECT_EQ(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0, postQuit);
    if (postQuit) {
      EXPECT_EQ(quit.wParam, 0u);
    }
  }
  // Both loop objects are gone now, so the class registration has been released.
  EXPECT_FALSE(WindowClassRegistered());
}

// A second OpenWindow on the same object destroys the first frame and child before creating new
// ones.
TEST_F(WindowTest, ReopeningDestroysTheEarlierWindowAndContent) {
  VeltrixWindow window(TestProject());
  ASSERT_TRUE(OpenTestWindow(window));
  const HWND firstNative = window.NativeWindow();
  const HWND firstChild = ::GetWindow(firstNative, GW_CHILD);

  ASSERT_TRUE(OpenTestWindow(window));
  EXPECT_FALSE(::IsWindow(firstNative));
  EXPECT_FALSE(::IsWindow(firstChild));
  EXPECT_TRUE(::IsWindow(window.NativeWindow()));
  EXPECT_NE(::GetWindow(window.NativeWindow(), GW_CHILD), nullptr);
}

// VeltrixWindow and PlainWindow share one window class. Destroying the inner object removes only
// its window, and the class stays until the outer object, the last holder, is destroyed too.
TEST_F(WindowTest, DestroyingTheObjectDestroysItsWindowAndReleasesTheClassWithTheLast) {
  HWND first = nullptr;
  HWND second = nullptr;
  {
    VeltrixWindow outer(TestProject());
    ASSERT_TRUE(OpenTestWindow(outer));
    first = outer.NativeWindow();
    {
      PlainWindow inner;
      ASSERT_TRUE(OpenTestWindow(inner));
      second = inner.NativeWindow();
    }
    EXPECT_FALSE(::IsWindow(second));
    EXPECT_TRUE(::IsWindow(first));
    EXPECT_TRUE(WindowClassRegistered());
  }
  EXPECT_FALSE(::IsWindow(first));
  EXPECT_FALSE(WindowClassRegistered());
}

}  // namespace

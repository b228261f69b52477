/*
 * Creates top-level windows that share one lazily registered window class and routes every native
 * message to the owning C++ object through the window's user data. OpenWindow tears down any
 * earlier window, sizes the new one from logical units by its monitor's DPI, themes the title bar,
 * then calls the subclass's PrepareContent. The static router is the class's window procedure, and
 * HandleWindowMessage keeps the adopted child window sized and focused. A file-wide count of live
 * objects decides when TearDownWindow unregisters the shared class.
 */
#include "win32_window.h"

#include <dwmapi.h>

#include "resource.h"
#include "veltrix/veltrix_windows.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"VELTRIX_RUNNER_WIN32_WINDOW";

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightThemeValue[] = L"AppsUseLightTheme";

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kUseImmersiveDarkMode = 20;

// Counts constructed but not yet destroyed Win32Window objects, not open native windows.
int32_t liveWindowCount = 0;

// Truncates toward zero: at 120 DPI the scale is 1.25, so 3 logical units give 3 pixels, not 4.
int32_t Scale(int32_t logical, double scale) { return static_cast<int32_t>(logical * scale); }

}  // namespace

// The one window class of all Win32Window objects, registered on first use.
class SharedWindowClass {
 public:
  static SharedWindowClass& Instance() {
    // Allocated once and never deleted, so no destructor of it runs at exit.
    static SharedWindowClass* const instance = new SharedWindowClass;
    return *instance;
  }

  const wchar_t* Acquire() {
    if (!isRegistered) {
      WNDCLASSW windowClass{};
      windowClass.style = CS_HREDRAW | CS_VREDRAW;
      windowClass.lpfnWndProc = Win32Window::RouteWindowMessage;
      windowClass.cbClsExtra = 0;
      windowClass.cbWndExtra = 0;
      windowClass.hInstance = ::GetModuleHandleW(nullptr);
      windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
      windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      // No background brush, so the window paints no background of its own; the adopted child
      // covers the client area.
      windowClass.hbrBackground = nullptr;
      windowClass.lpszMenuName = nullptr;
      windowClass.lpszClassName = kWindowClassName;
      ::RegisterClassW(&windowClass);
      isRegistered = true;
    }
    return kWindowClassName;
  }

  void Release() {
    ::UnregisterClassW(kWindowClassName, nullptr);
    isRegistered = false;
  }

 private:
  SharedWindowClass() = default;

  bool isRegistered = false;
};

// Counted in the constructor, and the destructor decrements before TearDownWindow, so the last
// object's destruction sees zero and unregisters the class.
Win32Window::Win32Window() { ++liveWindowCount; }

Win32Window::~Win32Window() {
  --liveWindowCount;
  TearDownWindow();
}

bool Win32Window::OpenWindow(const std::wstring& title, const WindowOrigin& origin,
                             const WindowExtent& size) {
  // Opening again first destroys the previous native window, so one object owns at most one.
  TearDownWindow();

  const wchar_t* windowClass = SharedWindowClass::Instance().Acquire();

  const POINT target{origin.x, origin.y};
  HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  const UINT dpi = VeltrixDesktopGetDpiForMonitor(monitor);
  // Logical units are 96ths of an inch: at 144 DPI the scale is 1.5, so an origin of 10 becomes 15
  // and a width of 1280 becomes 1920.
  const double scale = dpi / 96.0;

  // The returned handle is not stored here; nativeWindow is filled in while handling WM_NCCREATE,
  // before this call returns.
  HWND window = ::CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  Scale(origin.x, scale), Scale(origin.y, scale),
                                  Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                  nullptr, ::GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;

  ApplyTitleBarTheme(window);

  return PrepareContent();
}

void Win32Window::TearDownWindow() {
  ReleaseContent();
  if (nativeWindow != nullptr) {
    ::DestroyWindow(nativeWindow);
    nativeWindow = nullptr;
  }
  // Unregisters the class only when no Win32Window object is alive; the next OpenWindow registers
  // it again.
  if (liveWindowCount == 0) SharedWindowClass::Instance().Release();
}

RECT Win32Window::QueryClientRect() {
  RECT frame{};
  ::GetClientRect(nativeWindow, &frame);
  return frame;
}

// Reparents, fills the whole client area and gives it focus; WM_SIZE and WM_ACTIVATE keep it that
// way afterwards.
void Win32Window::AdoptChildWindow(HWND content) {
  childWindow = content;
  ::SetParent(content, nativeWindow);
  const RECT frame = QueryClientRect();
  ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
  ::SetFocus(childWindow);
}

void Win32Window::SetPostQuitOnDestroy(bool quit) { postQuitOnDestroy = quit; }

bool Win32Window::MakeVisible() { return ::ShowWindow(nativeWindow, SW_SHOWNORMAL) != 0; }

void Win32Window::ApplyTitleBarTheme(HWND window) {
  DWORD lightTheme = 0;
  DWORD size = sizeof(lightTheme);
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightThemeValue,
                                        RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
  // If the value is missing or unreadable, the title bar is left as it is.
  if (status != ERROR_SUCCESS) return;
  const BOOL dark = lightTheme == 0;
  ::DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

LRESULT CALLBACK Win32Window::RouteWindowMessage(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  // WM_NCCREATE arrives during CreateWindowExW and carries the this pointer passed there. Storing
  // it lets every later message reach the object; messages sent before it fall through to
  // DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* creation = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));

    // Per-monitor scaling of the title bar and borders, where the system offers it.
    if (HMODULE user32 = ::LoadLibraryA("User32.dll")) {
      using EnableNonClientDpiScalingProc = BOOL(WINAPI*)(HWND);
      const auto enableNonClientDpiScaling = reinterpret_cast<EnableNonClientDpiScalingProc>(
          reinterpret_cast<void (*)()>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
      if (enableNonClientDpiScaling != nullptr) enableNonClientDpiScaling(window);
      ::FreeLibrary(user32);
    }

    // Set here so HandleWindowMessage can use nativeWindow for messages that arrive before
    // CreateWindowExW returns.
    if (self != nullptr) self->nativeWindow = window;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return self->HandleWindowMessage(window, message, wparam, lparam);
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // Cleared first: TearDownWindow must not destroy the window a second time.
      nativeWindow = nullptr;
      TearDownWindow();
      // Posting the quit message ends the application's message loop when this window goes.
      if (postQuitOnDestroy) ::PostQuitMessage(0);
      return 0;

    case WM_SIZE: {
      const RECT frame = QueryClientRect();
      if (childWindow != nullptr) {
        ::MoveWindow(childWindow, frame.left, frame.top, frame.right - frame.left,
                     frame.bottom - frame.top, TRUE);
      }
      return 0;
    }

    case WM_ACTIVATE:
      if (childWindow != nullptr) ::SetFocus(childWindow);
      return 0;

    case WM_DPICHANGED: {
      // With WM_DPICHANGED, lparam points to the window rectangle the system suggests for the new
      // DPI; applying it keeps the window's logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    // Re-reads the light or dark setting, so the title bar follows a change made while the window
    // is open.
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyTitleBarTheme(window);
      return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::PrepareContent() { return true; }

void Win32Window::ReleaseContent() {}

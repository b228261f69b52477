#ifndef RUNNER_WIN32_WINDOW_H_
#define RUNNER_WIN32_WINDOW_H_

#include <windows.h>

#include <cstdint>
#include <string>

// In logical units: at 96 DPI one unit is one pixel.
struct WindowOrigin {
  int32_t x;
  int32_t y;
};

struct WindowExtent {
  int32_t width;
  int32_t height;
};

class SharedWindowClass;

// A top-level window scaled to its monitor's DPI, with a title bar that follows the user's
// light or dark setting for applications, and one child window that fills the client area.
// Subclasses set up and release their content through PrepareContent and ReleaseContent.
class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Created invisible; true when the window exists and PrepareContent succeeded.
  bool OpenWindow(const std::wstring& title, const WindowOrigin& origin, const WindowExtent& size);

  // Releases the content and destroys the native window.
  void TearDownWindow();

  RECT QueryClientRect();

  void AdoptChildWindow(HWND content);

  void SetPostQuitOnDestroy(bool quit);

  bool MakeVisible();

  HWND NativeWindow() const { return nativeWindow; }

  static void ApplyTitleBarTheme(HWND window);

 protected:
  virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  virtual bool PrepareContent();

  virtual void ReleaseContent();

 private:
  friend class SharedWindowClass;

  static LRESULT CALLBACK RouteWindowMessage(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);

  bool postQuitOnDestroy = false;
  HWND nativeWindow = nullptr;
  HWND childWindow = nullptr;
};

#endif  // RUNNER_WIN32_WINDOW_H_

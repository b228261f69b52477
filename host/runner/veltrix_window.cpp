#include "veltrix_window.h"

#include <optional>

#include "plugin_registrant.h"

VeltrixWindow::VeltrixWindow(const EngineProject& project) : project(project) {}

VeltrixWindow::~VeltrixWindow() {
  // Before the project copy and before the base class destroys the native window.
  viewController.reset();
}

bool VeltrixWindow::PrepareContent() {
  if (!Win32Window::PrepareContent()) return false;

  const RECT frame = QueryClientRect();
  // Assignment stores the new controller before it deletes an earlier one.
  viewController = std::make_unique<VeltrixViewController>(frame.right - frame.left,
                                                           frame.bottom - frame.top, project);
  if (viewController->Engine() == nullptr || viewController->View() == nullptr) return false;

  InstallPlugins(*viewController->Engine());
  AdoptChildWindow(viewController->View()->GetNativeWindow());
  viewController->Engine()->SetNextFrameCallback([this]() { MakeVisible(); });
  // So that a frame follows the callback just set.
  viewController->ForceRedraw();
  return true;
}

LRESULT VeltrixWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (viewController) {
    if (std::optional<LRESULT> result =
            viewController->HandleTopLevelWindowProc(window, message, wparam, lparam)) {
      return *result;
    }
  }

  if (message == WM_FONTCHANGE && viewController && viewController->Engine() != nullptr) {
    viewController->Engine()->ReloadSystemFonts();
  }

  return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

void VeltrixWindow::ReleaseContent() {
  // reset() clears the field before deleting: messages sent while the view goes see no controller.
  viewController.reset();
  Win32Window::ReleaseContent();
}

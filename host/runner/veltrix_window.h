#ifndef RUNNER_VELTRIX_WINDOW_H_
#define RUNNER_VELTRIX_WINDOW_H_

#include <memory>

#include "veltrix/engine_project.h"
#include "veltrix/veltrix_view_controller.h"
#include "win32_window.h"

// The main window: its content is the engine's view of the running application. It shows
// itself once the engine has drawn the first frame.
class VeltrixWindow : public Win32Window {
 public:
  explicit VeltrixWindow(const EngineProject& project);
  ~VeltrixWindow() override;

 protected:
  LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  bool PrepareContent() override;

  void ReleaseContent() override;

 private:
  EngineProject project;
  std::unique_ptr<VeltrixViewController> viewController;
};

#endif  // RUNNER_VELTRIX_WINDOW_H_

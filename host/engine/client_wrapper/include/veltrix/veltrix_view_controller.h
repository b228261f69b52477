#ifndef VELTRIX_VIEW_CONTROLLER_H_
#define VELTRIX_VIEW_CONTROLLER_H_

#include "veltrix/engine_project.h"
#include "veltrix/veltrix_engine.h"
#include "veltrix/veltrix_view.h"
#include "veltrix/veltrix_windows.h"

#include <memory>
#include <optional>

// Owns the engine running the application and the view it draws into. Deleting it destroys
// the view and stops the application.
class VeltrixViewController {
 public:
  VeltrixViewController(int width, int height, const EngineProject& project);
  ~VeltrixViewController();

  VeltrixViewController(const VeltrixViewController&) = delete;
  VeltrixViewController& operator=(const VeltrixViewController&) = delete;

  // Both null when the application could not be started.
  VeltrixEngine* Engine() const { return engine.get(); }
  VeltrixView* View() const { return view.get(); }

  // A result when the engine or a plug-in consumed the message.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam);

  void ForceRedraw();

 private:
  VeltrixDesktopViewControllerRef controller = nullptr;
  std::unique_ptr<VeltrixEngine> engine;
  std::unique_ptr<VeltrixView> view;
};

#endif  // VELTRIX_VIEW_CONTROLLER_H_

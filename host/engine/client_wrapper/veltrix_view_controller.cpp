/*
 * Creates the engine first and then the native view controller. On any failure both wrappers stay
 * null, so Engine() and View() show whether the application started. Once the native controller
 * exists it owns the engine, and this class only forwards calls to it and destroys it.
 */
#include "veltrix/veltrix_view_controller.h"

VeltrixViewController::VeltrixViewController(int width, int height, const EngineProject& project) {
  engine = std::make_unique<VeltrixEngine>(project);
  if (engine->engine == nullptr) {
    engine.reset();
    return;
  }
  // The controller takes the engine over whether or not it succeeds.
  engine->ownsEngine = false;
  // The application's entry point runs inside this call. On null the engine is already gone, so
  // reset() below frees only the wrapper.
  controller = VeltrixDesktopViewControllerCreate(width, height, engine->engine);
  if (controller == nullptr) {
    engine.reset();
    return;
  }
  view = std::make_unique<VeltrixView>(VeltrixDesktopViewControllerGetView(controller));
}

VeltrixViewController::~VeltrixViewController() {
  if (controller != nullptr) VeltrixDesktopViewControllerDestroy(controller);
}

std::optional<LRESULT> VeltrixViewController::HandleTopLevelWindowProc(HWND window, UINT message,
                                                                       WPARAM wparam, LPARAM lparam) {
  if (controller == nullptr) return std::nullopt;
  LRESULT result = 0;
  if (VeltrixDesktopViewControllerHandleTopLevelWindowProc(controller, window, message, wparam,
                                                           lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

void VeltrixViewController::ForceRedraw() {
  if (controller != nullptr) VeltrixDesktopViewControllerForceRedraw(controller);
}

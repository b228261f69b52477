#ifndef VELTRIX_ENGINE_H_
#define VELTRIX_ENGINE_H_

#include "veltrix/engine_project.h"
#include "veltrix/plugin_registry.h"
#include "veltrix/veltrix_windows.h"

#include <functional>
#include <string>

// The engine that runs the application. A view controller takes it over on creation.
class VeltrixEngine : public PluginRegistry {
 public:
  explicit VeltrixEngine(const EngineProject& project);
  ~VeltrixEngine() override;

  VeltrixEngine(const VeltrixEngine&) = delete;
  VeltrixEngine& operator=(const VeltrixEngine&) = delete;

  VeltrixDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& pluginName) override;

  void ReloadSystemFonts();

  // Runs once, after the next frame has been drawn.
  void SetNextFrameCallback(std::function<void()> callback);

 private:
  friend class VeltrixViewController;

  static void RunNextFrameCallback(void* engine);

  // Null when the project could not be turned into an engine.
  VeltrixDesktopEngineRef engine = nullptr;
  bool ownsEngine = true;
  std::function<void()> nextFrameCallback;
};

#endif  // VELTRIX_ENGINE_H_

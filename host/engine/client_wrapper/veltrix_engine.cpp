/*
 * Wraps the C engine handle. The constructor copies an EngineProject into creation properties and
 * creates the engine, and leaves the handle null when creation fails. The destructor destroys the
 * engine only while ownsEngine is set; a view controller that takes the engine over clears that
 * flag. Next-frame callbacks pass through one static trampoline that receives this object back as
 * user data.
 */
#include "veltrix/veltrix_engine.h"

#include <utility>
#include <vector>

VeltrixEngine::VeltrixEngine(const EngineProject& project) {
  std::vector<const char*> arguments;
  // These pointers into the project's strings need only last through the create call, because the
  // engine copies every string it is given.
  for (const std::string& argument : project.entryPointArguments) arguments.push_back(argument.c_str());

  VeltrixDesktopEngineProperties properties{};
  properties.assets_path = project.assetFolder.c_str();
  properties.icu_data_path = project.icuDataFile.c_str();
  properties.app_library_path = project.appLibraryFile.c_str();
  properties.entry_point = project.entryPointName.c_str();
  properties.entry_point_argc = static_cast<int>(arguments.size());
  properties.entry_point_argv = arguments.empty() ? nullptr : arguments.data();
  properties.gpu_preference = project.gpuPreference;
  properties.ui_thread_policy = project.uiThreadPolicy;
  engine = VeltrixDesktopEngineCreate(&properties);
}

VeltrixEngine::~VeltrixEngine() {
  if (ownsEngine && engine != nullptr) VeltrixDesktopEngineDestroy(engine);
}

VeltrixDesktopPluginRegistrarRef VeltrixEngine::GetRegistrarForPlugin(const std::string& pluginName) {
  return VeltrixDesktopEngineGetPluginRegistrar(engine, pluginName.c_str());
}

void VeltrixEngine::ReloadSystemFonts() { VeltrixDesktopEngineReloadSystemFonts(engine); }

void VeltrixEngine::SetNextFrameCallback(std::function<void()> callback) {
  nextFrameCallback = std::move(callback);
  // The engine's slot fires only once, so each call sets it again. The engine hands this pointer
  // back to RunNextFrameCallback.
  VeltrixDesktopEngineSetNextFrameCallback(engine, &VeltrixEngine::RunNextFrameCallback, this);
}

void VeltrixEngine::RunNextFrameCallback(void* engine) {
  auto* self = static_cast<VeltrixEngine*>(engine);
  // Taken out first: the callback may set the next one.
  std::function<void()> callback = std::move(self->nextFrameCallback);
  // A moved-from std::function is valid but its state is unspecified. Assigning null makes sure
  // the slot is empty unless the callback sets a new one.
  self->nextFrameCallback = nullptr;
  if (callback) callback();
}

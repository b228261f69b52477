#ifndef VELTRIX_PLUGIN_REGISTRY_H_
#define VELTRIX_PLUGIN_REGISTRY_H_

#include "veltrix/veltrix_windows.h"

#include <string>

// Hands out the registrar through which a native plug-in registers itself.
class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;

  virtual VeltrixDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& pluginName) = 0;
};

#endif  // VELTRIX_PLUGIN_REGISTRY_H_

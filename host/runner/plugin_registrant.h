#ifndef RUNNER_PLUGIN_REGISTRANT_H_
#define RUNNER_PLUGIN_REGISTRANT_H_

#include "veltrix/plugin_registry.h"

// Registers the native plug-ins, always all of them, in a fixed order.
void InstallPlugins(PluginRegistry& registry);

#endif  // RUNNER_PLUGIN_REGISTRANT_H_

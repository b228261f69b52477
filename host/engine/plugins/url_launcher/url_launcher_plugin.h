/*
 * Declares the URL launcher plug-in's registration function and the name its registrar is looked
 * up by. The function is exported when URL_LAUNCHER_PLUGIN_BUILDING is defined and imported
 * otherwise.
 */
#ifndef URL_LAUNCHER_PLUGIN_H_
#define URL_LAUNCHER_PLUGIN_H_

#include "veltrix/veltrix_windows.h"

#ifdef URL_LAUNCHER_PLUGIN_BUILDING
#define URL_LAUNCHER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define URL_LAUNCHER_PLUGIN_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define URL_LAUNCHER_PLUGIN_NAME "UrlLauncherPlugin"

URL_LAUNCHER_PLUGIN_EXPORT void UrlLauncherPluginRegisterWithRegistrar(
    VeltrixDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif  // URL_LAUNCHER_PLUGIN_H_

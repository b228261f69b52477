// C interface of the Veltrix engine library for Windows (veltrix_windows.dll).
#ifndef VELTRIX_WINDOWS_H_
#define VELTRIX_WINDOWS_H_

#include <windows.h>

#include <stdbool.h>
#include <stdint.h>

#ifdef VELTRIX_WINDOWS_BUILDING
#define VELTRIX_EXPORT __declspec(dllexport)
#else
#define VELTRIX_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VeltrixDesktopEngine* VeltrixDesktopEngineRef;
typedef struct VeltrixDesktopViewController* VeltrixDesktopViewControllerRef;
typedef struct VeltrixDesktopView* VeltrixDesktopViewRef;
typedef struct VeltrixDesktopPluginRegistrar* VeltrixDesktopPluginRegistrarRef;

typedef enum { VeltrixDesktopGpuPreferenceDefault = 0 } VeltrixDesktopGpuPreference;
typedef enum { VeltrixDesktopUiThreadPolicyDefault = 0 } VeltrixDesktopUiThreadPolicy;

typedef struct {
  // Relative paths are resolved against the folder of the running program.
  const wchar_t* assets_path;
  const wchar_t* icu_data_path;
  const wchar_t* app_library_path;
  // Null or empty: "main".
  const char* entry_point;
  int entry_point_argc;
  // Null when entry_point_argc is 0.
  const char** entry_point_argv;
  VeltrixDesktopGpuPreference gpu_preference;
  VeltrixDesktopUiThreadPolicy ui_thread_policy;
} VeltrixDesktopEngineProperties;

// The application library's entry point; the engine calls it with its arguments.
typedef void (*VeltrixAppEntryPoint)(int argc, const char* const* argv);

typedef void (*VeltrixVoidCallback)(void* user_data);

// Null when the properties lack a path.
VELTRIX_EXPORT VeltrixDesktopEngineRef VeltrixDesktopEngineCreate(
    const VeltrixDesktopEngineProperties* properties);
// Only for an engine that no view controller has taken over.
VELTRIX_EXPORT void VeltrixDesktopEngineDestroy(VeltrixDesktopEngineRef engine);

// Takes the engine over in every case, runs the application and makes a view of the given
// size. Null when the application cannot be run or no view can be made (the engine is gone).
VELTRIX_EXPORT VeltrixDesktopViewControllerRef VeltrixDesktopViewControllerCreate(
    int width, int height, VeltrixDesktopEngineRef engine);
VELTRIX_EXPORT void VeltrixDesktopViewControllerDestroy(VeltrixDesktopViewControllerRef controller);
VELTRIX_EXPORT VeltrixDesktopViewRef VeltrixDesktopViewControllerGetView(
    VeltrixDesktopViewControllerRef controller);
VELTRIX_EXPORT void VeltrixDesktopViewControllerForceRedraw(
    VeltrixDesktopViewControllerRef controller);
// True, with *result set, when the engine or a plug-in consumed the message.
VELTRIX_EXPORT bool VeltrixDesktopViewControllerHandleTopLevelWindowProc(
    VeltrixDesktopViewControllerRef controller, HWND window, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result);

VELTRIX_EXPORT HWND VeltrixDesktopViewGetHWND(VeltrixDesktopViewRef view);

VELTRIX_EXPORT VeltrixDesktopPluginRegistrarRef VeltrixDesktopEngineGetPluginRegistrar(
    VeltrixDesktopEngineRef engine, const char* plugin_name);
// The callback runs once, after the next frame has been drawn.
VELTRIX_EXPORT void VeltrixDesktopEngineSetNextFrameCallback(
    VeltrixDesktopEngineRef engine, VeltrixVoidCallback callback, void* user_data);
VELTRIX_EXPORT void VeltrixDesktopEngineReloadSystemFonts(VeltrixDesktopEngineRef engine);

// A plug-in claims the platform channel that the application talks to it on.
VELTRIX_EXPORT void VeltrixDesktopPluginRegistrarClaimChannel(
    VeltrixDesktopPluginRegistrarRef registrar, const char* channel);

VELTRIX_EXPORT void VeltrixDesktopResyncOutputStreams(void);
// 96 at 100 % scaling.
VELTRIX_EXPORT UINT VeltrixDesktopGetDpiForMonitor(HMONITOR monitor);

#ifdef __cplusplus
}
#endif

#endif  // VELTRIX_WINDOWS_H_

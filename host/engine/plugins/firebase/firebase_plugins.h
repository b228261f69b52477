#ifndef FIREBASE_PLUGINS_H_
#define FIREBASE_PLUGINS_H_

#include "veltrix/veltrix_windows.h"

// The Firebase plug-ins' native side lives in the program itself, which exports these.
#ifdef __cplusplus
extern "C" {
#endif

__declspec(dllexport) void CloudFirestorePluginCApiRegisterWithRegistrar(
    VeltrixDesktopPluginRegistrarRef registrar);
__declspec(dllexport) void FirebaseAuthPluginCApiRegisterWithRegistrar(
    VeltrixDesktopPluginRegistrarRef registrar);
__declspec(dllexport) void FirebaseCorePluginCApiRegisterWithRegistrar(
    VeltrixDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif  // FIREBASE_PLUGINS_H_

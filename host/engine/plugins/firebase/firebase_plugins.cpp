/*
 * Native side of the three Firebase plug-ins, built into the program itself. Each function does
 * nothing but claim its own channel on the registrar it is given.
 */
#include "firebase_plugins.h"

void CloudFirestorePluginCApiRegisterWithRegistrar(VeltrixDesktopPluginRegistrarRef registrar) {
  VeltrixDesktopPluginRegistrarClaimChannel(registrar, "veltrix.firebase.cloud_firestore");
}

void FirebaseAuthPluginCApiRegisterWithRegistrar(VeltrixDesktopPluginRegistrarRef registrar) {
  VeltrixDesktopPluginRegistrarClaimChannel(registrar, "veltrix.firebase.auth");
}

void FirebaseCorePluginCApiRegisterWithRegistrar(VeltrixDesktopPluginRegistrarRef registrar) {
  VeltrixDesktopPluginRegistrarClaimChannel(registrar, "veltrix.firebase.core");
}

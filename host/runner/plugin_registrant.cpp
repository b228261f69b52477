/*
 * Hands each native plug-in the registrar looked up under its name, in a fixed order: audio
 * playback, the three Firebase plug-ins, then URL launcher. Each registration claims one channel.
 */
#include "plugin_registrant.h"

#include "audio_playback_plugin.h"
#include "firebase_plugins.h"
#include "url_launcher_plugin.h"

void InstallPlugins(PluginRegistry& registry) {
  AudioPlaybackPluginRegisterWithRegistrar(registry.GetRegistrarForPlugin(AUDIO_PLAYBACK_PLUGIN_NAME));
  // The Firebase header defines no name macros, so these names are literals.
  CloudFirestorePluginCApiRegisterWithRegistrar(registry.GetRegistrarForPlugin("CloudFirestorePluginCApi"));
  FirebaseAuthPluginCApiRegisterWithRegistrar(registry.GetRegistrarForPlugin("FirebaseAuthPluginCApi"));
  FirebaseCorePluginCApiRegisterWithRegistrar(registry.GetRegistrarForPlugin("FirebaseCorePluginCApi"));
  UrlLauncherPluginRegisterWithRegistrar(registry.GetRegistrarForPlugin(URL_LAUNCHER_PLUGIN_NAME));
}

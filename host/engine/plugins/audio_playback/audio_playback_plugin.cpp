/*
 * Registers the plug-in by claiming its one platform channel.
 */
#include "audio_playback_plugin.h"

void AudioPlaybackPluginRegisterWithRegistrar(VeltrixDesktopPluginRegistrarRef registrar) {
  VeltrixDesktopPluginRegistrarClaimChannel(registrar, "veltrix.audio_playback");
}

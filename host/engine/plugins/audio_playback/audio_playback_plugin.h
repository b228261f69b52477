/*
 * Declares the audio playback plug-in's registration function and the name its registrar is looked
 * up by. The function is exported when AUDIO_PLAYBACK_PLUGIN_BUILDING is defined and imported
 * otherwise.
 */
#ifndef AUDIO_PLAYBACK_PLUGIN_H_
#define AUDIO_PLAYBACK_PLUGIN_H_

#include "veltrix/veltrix_windows.h"

#ifdef AUDIO_PLAYBACK_PLUGIN_BUILDING
#define AUDIO_PLAYBACK_PLUGIN_EXPORT __declspec(dllexport)
#else
#define AUDIO_PLAYBACK_PLUGIN_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_PLAYBACK_PLUGIN_NAME "AudioPlaybackPlugin"

AUDIO_PLAYBACK_PLUGIN_EXPORT void AudioPlaybackPluginRegisterWithRegistrar(
    VeltrixDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif  // AUDIO_PLAYBACK_PLUGIN_H_

/*
 * Registers the plug-in by claiming its one platform channel.
 */
#include "url_launcher_plugin.h"

void UrlLauncherPluginRegisterWithRegistrar(VeltrixDesktopPluginRegistrarRef registrar) {
  VeltrixDesktopPluginRegistrarClaimChannel(registrar, "veltrix.url_launcher");
}

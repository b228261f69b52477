/*
 * Builds the production settings: the base address from the compiled-in deployment values, every
 * time limit left at its default.
 */
#include "backend/backend_settings.h"

#include <tremolark/deployment_settings.h>

namespace tremolark::backend {

BackendSettings BackendSettings::fromDeployment() {
    BackendSettings settings;
    settings.baseUrl = QString::fromUtf8(deployment::kBackendBaseUrl);
    return settings;
}

}  // namespace tremolark::backend

#pragma once

#include "backend/backend_settings.h"
#include "support/raw_http_peer.h"

#include <chrono>

using tremolark::testing::RawHttpPeer;

// The backend at the peer. The limits are far above what an exchange with it takes; a test of
// a time-out sets a short one against a peer that never answers.
inline tremolark::backend::BackendSettings settingsFor(const RawHttpPeer &peer) {
    tremolark::backend::BackendSettings settings;
    settings.baseUrl = peer.baseUrl();
    settings.verificationMailTimeout = std::chrono::seconds(10);
    settings.statusRequestTimeout = std::chrono::seconds(10);
    settings.downloadTimeout = std::chrono::seconds(10);
    return settings;
}

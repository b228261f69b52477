#pragma once

#include "backend/backend_settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace tremolark::backend {

// POST {base}/sendCustomVerificationEmail with {"userId":…,"email":…}, no credential, bounded
// by settings.verificationMailTimeout. Completes on status 200 only; any other status fails
// with AppException("HTTP " + status + ": " + body). Transport failures say "network" or
// "connection", a time-out says "timeout".
QCoro::Task<> sendCustomVerificationEmail(BackendSettings settings, QString userId, QString email);

}  // namespace tremolark::backend

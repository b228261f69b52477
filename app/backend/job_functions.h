#pragma once

#include "backend/backend_settings.h"
#include "backend/http.h"
#include "backend/wire.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The backend's job functions. Each returns the answer whatever its status, so that callers
// can log it as they need; the failure texts for non-200 answers are built here.
namespace tremolark::backend {

// POST {base}/generateMusic with the bearer credential, without a time limit.
QCoro::Task<HttpAnswer> generateMusic(BackendSettings settings, QString idToken, GenerationChoices choices);
// "Backend request failed: " + status + " - " + body.
AppException jobRequestFailure(int status, const QString &body);

// GET {base}/checkJobStatus?jobId=…, no credential, bounded by settings.statusRequestTimeout.
QCoro::Task<HttpAnswer> checkJobStatus(BackendSettings settings, QString jobId);

// The most of a refused download's body that is held for its failure text.
inline constexpr qint64 kMaxDownloadRefusalBytes = 64 * 1024;

// GET {base}/downloadFile?jobId=…&filePath=…&filename=… with the bearer credential, bounded by
// settings.downloadTimeout, asking for the file uncompressed. With a sink, a 2xx answer's body
// goes to it chunk by chunk as it arrives and the answer holds none (one that comes compressed
// all the same fails); any other answer's body is held for its failure text, its first
// kMaxDownloadRefusalBytes, the rest dropped. Without a sink every body is held, up to
// kMaxAnswerBytes.
QCoro::Task<HttpAnswer> downloadFile(BackendSettings settings, QString idToken, QString jobId, QString filePath,
                                     QString filename, net::BodySink sink = {});
// "Download failed: " + status + " - " + body.
AppException downloadFailure(int status, const QString &body);

}  // namespace tremolark::backend

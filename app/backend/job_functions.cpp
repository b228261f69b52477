/*
 * Builds the three job requests from the settings and hands them to send(). These are a
 * credentialed POST that starts generation, an uncredentialed status poll with its own time limit,
 * and a credentialed download that can stream to a sink. The two failure builders turn a non-200
 * status and body into the texts callers show.
 */
#include "backend/job_functions.h"

namespace tremolark::backend {

QCoro::Task<HttpAnswer> generateMusic(BackendSettings settings, QString idToken, GenerationChoices choices) {
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = QUrl(functionUrl(settings, QStringLiteral("generateMusic")));
    request.jsonBody = generateMusicBody(choices);
    request.bearerToken = std::move(idToken);
    co_return co_await send(std::move(request));
}

AppException jobRequestFailure(int status, const QString &body) {
    return AppException(QStringLiteral("Backend request failed: %1 - %2").arg(QString::number(status), body));
}

QCoro::Task<HttpAnswer> checkJobStatus(BackendSettings settings, QString jobId) {
    HttpRequest request;
    request.url = checkJobStatusUrl(settings, jobId);
    request.jsonContentTypeWithoutBody = true;
    request.timeout = settings.statusRequestTimeout;
    co_return co_await send(std::move(request));
}

QCoro::Task<HttpAnswer> downloadFile(BackendSettings settings, QString idToken, QString jobId, QString filePath,
                                     QString filename, net::BodySink sink) {
    HttpRequest request;
    request.url = downloadFileUrl(settings, jobId, filePath, filename);
    request.bearerToken = std::move(idToken);
    request.timeout = settings.downloadTimeout;
    // With a sink only a refusal is held, and only for its failure text.
    if (sink)
        request.maxBodyBytes = kMaxDownloadRefusalBytes;
    // Moved only after the check above has read whether a sink was given; e.g. a refused download
    // with a 1 MiB error page keeps its first 64 KiB.
    request.sink = std::move(sink);
    request.identityEncoding = true;
    co_return co_await send(std::move(request));
}

AppException downloadFailure(int status, const QString &body) {
    return AppException(QStringLiteral("Download failed: %1 - %2").arg(QString::number(status), body));
}

}  // namespace tremolark::backend

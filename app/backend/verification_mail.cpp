/*
 * Sends a new account's user id and email to the backend's verification-mail function and turns
 * any status but 200 into a failure carrying status and body, e.g. "HTTP 429: …", which the
 * sign-up flow matches on.
 */
#include "backend/verification_mail.h"

#include "backend/http.h"
#include "backend/wire.h"

namespace tremolark::backend {

QCoro::Task<> sendCustomVerificationEmail(BackendSettings settings, QString userId, QString email) {
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = QUrl(functionUrl(settings, QStringLiteral("sendCustomVerificationEmail")));
    request.jsonBody = verificationMailBody(userId, email);
    request.timeout = settings.verificationMailTimeout;

    const HttpAnswer answer = co_await send(std::move(request));
    if (answer.statusCode != 200)
        throw AppException(QStringLiteral("HTTP %1: %2").arg(QString::number(answer.statusCode), answer.text()));
}

}  // namespace tremolark::backend

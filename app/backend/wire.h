#pragma once

#include "backend/backend_settings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace tremolark::backend {

// What a generation job is asked for, in the order the body sends it.
struct GenerationChoices {
    QString period;
    QString composer;
    QString instrumentation;
    double temperature = 1.0;
    int topK = 50;
    double topP = 0.95;
};

struct QueryParameter {
    QString name;
    QString value;
};

// base + "/" + function name.
QString functionUrl(const BackendSettings &settings, const QString &function);

// UTF-8 bytes percent-encoded with upper-case hex, except letters, digits and "-._~";
// a space becomes "+".
QByteArray encodeQueryComponent(const QString &text);
// name=value pairs joined by "&"; a parameter with an empty value is its bare name.
QByteArray encodeQuery(const QList<QueryParameter> &parameters);

// Compact JSON bodies, keys in the order the backend documents them.
QByteArray verificationMailBody(const QString &userId, const QString &email);
QByteArray generateMusicBody(const GenerationChoices &choices);

// The job id goes in as an encoded query value, so an id can never add parameters.
QUrl checkJobStatusUrl(const BackendSettings &settings, const QString &jobId);
QUrl downloadFileUrl(const BackendSettings &settings, const QString &jobId, const QString &filePath,
                     const QString &filename);

}  // namespace tremolark::backend

#pragma once

#include "core/failure.h"

namespace firebase {

// A failure reported by (or on the way to) a Firebase service. Its text form is
// "[plugin/code] message", e.g. "[firebase_auth/wrong-password] The password is invalid."
// or "[cloud_firestore/unavailable] ..."; callers match on the code inside the text.
class FirebaseException : public tremolark::Failure {
public:
    FirebaseException(QString plugin, QString code, QString message)
        : Failure(QStringLiteral("[%1/%2] %3").arg(plugin, code, message)),
          m_plugin(std::move(plugin)), m_code(std::move(code)), m_message(std::move(message)) {}

    const QString &plugin() const noexcept { return m_plugin; }  // "core", "firebase_auth", "cloud_firestore"
    const QString &code() const noexcept { return m_code; }
    const QString &message() const noexcept { return m_message; }

private:
    QString m_plugin;
    QString m_code;
    QString m_message;
};

}  // namespace firebase

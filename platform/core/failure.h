#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

namespace tremolark {

// Every failure that crosses an async boundary in Tremolark is a Failure. text() is the
// form that log lines, stored error texts and keyword tables work on: Firebase failures
// read "[firebase_auth/CODE] message", HTTP and JSON failures keep their own wording, and
// the application's own failures read "Exception: " + message (see AppException).
class Failure : public std::exception {
public:
    explicit Failure(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}

    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A failure the application raises itself, carrying a plain message.
class AppException : public Failure {
public:
    explicit AppException(const QString &message)
        : Failure(QStringLiteral("Exception: ") + message), m_message(message) {}

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The text form of whatever a catch-all caught.
inline QString failureText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const Failure &failure) {
        return failure.text();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

}  // namespace tremolark

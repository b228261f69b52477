#pragma once

#include "backend/backend_settings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

// A loopback HTTP peer on the test's own event loop that keeps each request exactly as it
// arrived and answers with canned bytes, so tests see the wire and can shape the answer.
class RawHttpPeer : public QObject {
public:
    enum class Mode { Answer, Hold, Drop };

    struct Request {
        QByteArray head;  // request line and header lines, up to and including the blank line
        QByteArray body;

        QByteArray requestLine() const { return head.left(head.indexOf("\r\n")); }
        // The value of the first header with this name (case-insensitive), as sent.
        std::optional<QByteArray> header(const QByteArray &name) const {
            for (const QByteArray &line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                    return line.mid(colon + 1).trimmed();
            }
            return std::nullopt;
        }
    };

    RawHttpPeer() {
        answer(200, {});
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    void answer(int status, const QByteArray &body, const QByteArray &extraHeaders = "Content-Type: application/json\r\n") {
        m_mode = Mode::Answer;
        m_response = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + extraHeaders +
                     "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    void hold() { m_mode = Mode::Hold; }
    void drop() { m_mode = Mode::Drop; }

    const QList<Request> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket) {
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request{buffer->left(end + 4), {}};
            const qsizetype length = request.header("content-length").value_or("0").toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            m_requests.append(request);
            switch (m_mode) {
            case Mode::Answer:
                socket->write(m_response);
                socket->disconnectFromHost();
                break;
            case Mode::Drop:
                socket->abort();
                break;
            case Mode::Hold:
                break;
            }
        });
    }

    QTcpServer m_server;
    Mode m_mode = Mode::Answer;
    QByteArray m_response;
    QList<Request> m_requests;
};

// The backend at the peer, with every request bounded by a short limit.
inline tremolark::backend::BackendSettings settingsFor(const RawHttpPeer &peer) {
    tremolark::backend::BackendSettings settings;
    settings.baseUrl = peer.baseUrl();
    settings.verificationMailTimeout = std::chrono::milliseconds(300);
    settings.jobRequestTimeout = std::chrono::milliseconds(300);
    settings.statusRequestTimeout = std::chrono::milliseconds(300);
    settings.downloadTimeout = std::chrono::milliseconds(300);
    return settings;
}

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace tremolark::testing {

// A loopback HTTP peer on the test's own event loop that keeps each request exactly as it
// arrived and answers with canned bytes, so tests see the wire and can shape the answer
// down to the byte: what it does once a whole request is in is set per peer.
class RawHttpPeer : public QObject {
public:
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

    // A complete answer, then the connection closes.
    void answer(int status, const QByteArray &body, const QByteArray &extraHeaders = "Content-Type: application/json\r\n") {
        send("HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + extraHeaders +
             "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    // A complete 200 answer whose body this function makes of each request, then the
    // connection closes.
    void answerWith(std::function<QByteArray(const Request &)> body, const QByteArray &extraHeaders) {
        m_behaviour = {Mode::Make, extraHeaders, true};
        m_body = std::move(body);
    }
    // The bytes this function makes of each request, then the connection closes; when it
    // makes none, silence with the connection open.
    void respondWith(std::function<QByteArray(const Request &)> bytes) {
        m_behaviour = {Mode::Respond, {}, true};
        m_body = std::move(bytes);
    }
    // These bytes as they stand, then the connection closes.
    void send(const QByteArray &bytes) { m_behaviour = {Mode::Send, bytes, true}; }
    // These bytes (a head that promises more, say), then silence with the connection open.
    void sendAndHold(const QByteArray &bytes) { m_behaviour = {Mode::Send, bytes, false}; }
    // Not a byte in answer, the connection open until the peer goes.
    void hold() { m_behaviour = {Mode::Send, {}, false}; }
    // The connection is cut once the whole request is in.
    void drop() { m_behaviour = {Mode::Drop, {}, false}; }
    // `head`, then one more byte of body every `interval`, for ever.
    void trickle(const QByteArray &head, std::chrono::milliseconds interval) {
        m_behaviour = {Mode::Trickle, head, false};
        m_interval = interval;
    }

    const QList<Request> &requests() const { return m_requests; }

private:
    enum class Mode { Send, Make, Respond, Drop, Trickle };
    struct Behaviour {
        Mode mode;
        QByteArray bytes;
        bool close;
    };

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
            respond(socket);
        });
    }

    void respond(QTcpSocket *socket) {
        switch (m_behaviour.mode) {
        case Mode::Drop:
            socket->abort();
            return;
        case Mode::Send:
            socket->write(m_behaviour.bytes);
            if (m_behaviour.close)
                socket->disconnectFromHost();
            return;
        case Mode::Make: {
            const QByteArray body = m_body(m_requests.last());
            socket->write("HTTP/1.1 200 OK\r\n" + m_behaviour.bytes + "Content-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
            return;
        }
        case Mode::Respond:
            if (const QByteArray bytes = m_body(m_requests.last()); !bytes.isEmpty()) {
                socket->write(bytes);
                socket->disconnectFromHost();
            }
            return;
        case Mode::Trickle: {
            socket->write(m_behaviour.bytes);
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(m_interval);
            return;
        }
        }
    }

    QTcpServer m_server;
    Behaviour m_behaviour;
    std::function<QByteArray(const Request &)> m_body;
    std::chrono::milliseconds m_interval{0};
    QList<Request> m_requests;
};

}  // namespace tremolark::testing

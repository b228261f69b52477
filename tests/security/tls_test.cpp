// A peer whose certificate nobody vouches for is refused, by the Firebase client and by the
// backend functions alike, even when the certificate names the very host that was asked for.

#include "backend/job_functions.h"
#include "firebase/app.h"
#include "firebase/auth.h"
#include "firebase/credential_store.h"

#include "support/await.h"
#include "support/secret_scan.h"

#include <QNetworkProxy>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using tremolark::testing::failureOf;

// A certificate and its private key, handed to every connection the peer accepts.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// A certificate made for this run, signed by itself, naming loopback and the Firebase hosts.
Identity selfSignedIdentity() {
    QTemporaryDir folder;
    EXPECT_TRUE(folder.isValid());
    QProcess openssl;
    openssl.setWorkingDirectory(folder.path());
    // -nodes leaves the key unencrypted so it loads without a passphrase. The subjectAltName
    // covers loopback and the Firebase hosts, so the name always matches the host that was asked
    // for, and only the missing trust can cause a refusal.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:identitytoolkit.googleapis.com,"
                   "DNS:securetoken.googleapis.com,DNS:firestore.googleapis.com"});
    EXPECT_TRUE(openssl.waitForFinished(20000));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    QFile certificate(folder.filePath(QStringLiteral("cert.pem")));
    QFile key(folder.filePath(QStringLiteral("key.pem")));
    EXPECT_TRUE(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    // The files are read before the temporary folder is removed at return; the key is read as EC
    // to match "-newkey ec".
    Identity identity{QSslCertificate(certificate.readAll()), QSslKey(key.readAll(), QSsl::Ec)};
    EXPECT_FALSE(identity.certificate.isNull());
    EXPECT_FALSE(identity.key.isNull());
    return identity;
}

// A TLS peer on loopback that answers every request with a 503. Reached directly, or as an
// HTTP proxy that takes CONNECT for any host and then speaks TLS itself on that connection:
// so the client goes through its real production address, and nothing leaves the machine.
class TlsPeer : public QTcpServer {
public:
    // Direct starts TLS as soon as a connection arrives. Proxy first reads a plain-text CONNECT,
    // answers 200, and only then starts TLS on the same socket.
    enum class Entry { Direct, Proxy };

    TlsPeer(Identity identity, Entry entry) : m_identity(std::move(identity)), m_entry(entry) {
        // Port 0 lets the system pick a free port; baseUrl reads it back through serverPort.
        listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }
    // Counts handshakes started, not completed, so it rises even when the client rejects the
    // certificate.
    int handshakes() const { return m_handshakes; }
    int requestsOverTls() const { return m_requests; }
    const QList<QByteArray> &connectLines() const { return m_connectLines; }

protected:
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_identity.certificate);
        socket->setPrivateKey(m_identity.key);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // The buffer is shared with the lambda so bytes from several readyRead calls build up
        // until a full header block, ending in a blank line, has arrived.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->remove(0, end + 4);  // the requests here carry no body the peer waits for
            // Bytes before encryption can only be the proxy CONNECT: its first line, such as
            // "CONNECT identitytoolkit.googleapis.com:443 HTTP/1.1", is kept, and the tunnel is
            // confirmed before TLS begins.
            if (!socket->isEncrypted()) {
                m_connectLines.append(head.left(head.indexOf("\r\n")));
                socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
                startTls(socket);
                return;
            }
            // Only requests read after a completed handshake get here, so this count stays 0 while
            // the client refuses the certificate.
            ++m_requests;
            // Content-Length 4 matches "busy", and "Connection: close" plus the disconnect end the
            // exchange after one answer.
            socket->write("HTTP/1.1 503 Busy\r\nContent-Type: text/plain\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy");
            socket->disconnectFromHost();
        });
        if (m_entry == Entry::Direct)
            startTls(socket);
    }

private:
    void startTls(QSslSocket *socket) {
        ++m_handshakes;
        socket->startServerEncryption();
    }

    Identity m_identity;
    Entry m_entry;
    int m_handshakes = 0;
    int m_requests = 0;
    QList<QByteArray> m_connectLines;
};

// Sets the application's proxy, or the default TLS settings, for one scope.
class ProxyScope {
public:
    // Keeps the previous application proxy and puts it back on destruction, so later cases and
    // tests connect directly again.
    explicit ProxyScope(const QNetworkProxy &proxy) : m_before(QNetworkProxy::applicationProxy()) {
        QNetworkProxy::setApplicationProxy(proxy);
    }
    ~ProxyScope() { QNetworkProxy::setApplicationProxy(m_before); }

private:
    QNetworkProxy m_before;
};
class TrustScope {
public:
    // The certificate is added as a CA to the default TLS configuration for the scope's lifetime,
    // and the previous default is restored afterwards.
    explicit TrustScope(const QSslCertificate &certificate) : m_before(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration trusting = m_before;
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustScope() { QSslConfiguration::setDefaultConfiguration(m_before); }

private:
    QSslConfiguration m_before;
};

// A Firebase sign-in against the production address; its failure text.
QString firebaseSignIn() {
    tremolark::testing::SecretScan::addSecret("tls-test-password-a61f", "password");
    firebase::ServiceSettings settings;
    settings.credentialStore = std::make_shared<firebase::MemoryCredentialStore>();
    settings.requestTimeout = std::chrono::seconds(20);
    // The app is set up and deleted inside each call, so the trusted call gets a new client built
    // while the trusting default configuration is in force.
    tremolark::testing::await(firebase::App::initializeApp(
        {QStringLiteral("test-key"), QStringLiteral("1:0:web:0"), QStringLiteral("0"), QStringLiteral("demo-tls"), {}},
        settings));
    // The settings name no host, so the request goes to the client's own production address, which
    // the test routes through the proxy peer.
    const QString failure = failureOf(firebase::App::instance().auth().signInWithEmailAndPassword(
        QStringLiteral("a@example.com"), QStringLiteral("tls-test-password-a61f")));
    firebase::App::deleteDefault();
    return failure;
}

// Points the backend at the peer's https loopback address; the 20-second timeouts stop a stalled
// call from hanging the test.
tremolark::backend::BackendSettings backendAt(const TlsPeer &peer) {
    tremolark::backend::BackendSettings settings;
    settings.baseUrl = peer.baseUrl();
    settings.statusRequestTimeout = std::chrono::seconds(20);
    settings.downloadTimeout = std::chrono::seconds(20);
    return settings;
}

// A backend call's failure text, or its answer's status as text.
QString outcomeOf(QCoro::Task<tremolark::backend::HttpAnswer> task) {
    // Both outcomes become text so each case compares one string: an answer gives, for example,
    // "status 503", and an exception gives its failure text.
    try {
        return QStringLiteral("status %1").arg(tremolark::testing::await(std::move(task)).statusCode);
    } catch (...) {
        return tremolark::failureText(std::current_exception());
    }
}

TEST(Tls, ASelfSignedCertificateIsRefusedAndTrustingItLetsTheCallThrough) {
    const Identity identity = selfSignedIdentity();
    ASSERT_FALSE(identity.certificate.isNull());

    const struct {
        const char *name;
        TlsPeer::Entry entry;
        std::function<QString(const TlsPeer &)> call;
        const char *refusal;  // what the failure text holds when the certificate is refused
        const char *trusted;  // what the outcome holds when the certificate is trusted
    } cases[] = {
        {"Firebase sign-in", TlsPeer::Entry::Proxy, [](const TlsPeer &) { return firebaseSignIn(); },
         "[firebase_auth/network-request-failed] A network error has occurred: secure connection could not be "
         "established",
         "[firebase_auth/"},
        {"job request", TlsPeer::Entry::Direct,
         [](const TlsPeer &peer) {
             return outcomeOf(tremolark::backend::generateMusic(
                 backendAt(peer), QStringLiteral("id-token"), {"Classical", "Mozart, Wolfgang Amadeus", "Keyboard", 1, 50, 0.95}));
         },
         "Network error: TLS handshake failed: ", "status 503"},
        {"status request", TlsPeer::Entry::Direct,
         [](const TlsPeer &peer) { return outcomeOf(tremolark::backend::checkJobStatus(backendAt(peer), QStringLiteral("j1"))); },
         "Network error: TLS handshake failed: ", "status 503"},
        // A download streams to its file over a client of its own, which checks the same.
        {"download", TlsPeer::Entry::Direct,
         [](const TlsPeer &peer) {
             return outcomeOf(tremolark::backend::downloadFile(backendAt(peer), QStringLiteral("id-token"),
                                                               QStringLiteral("j1"), QStringLiteral("out/a.mid"),
                                                               QStringLiteral("a.mid"), [](QByteArrayView) {}));
         },
         "Network error: TLS handshake failed: ", "status 503"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TlsPeer peer(identity, c.entry);
        ASSERT_TRUE(peer.isListening());
        // The proxy scope lives for one loop pass and is set only for the Proxy entry.
        std::optional<ProxyScope> proxy;
        if (c.entry == TlsPeer::Entry::Proxy)
            proxy.emplace(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), peer.serverPort()));

        // The same peer serves both calls, so its counters build up: no request over TLS after the
        // refused call, and at least one after the trusted call.
        const QString refused = c.call(peer);
        EXPECT_TRUE(refused.startsWith(QString::fromUtf8(c.refusal))) << refused.toStdString();
        EXPECT_GE(peer.handshakes(), 1);
        EXPECT_EQ(peer.requestsOverTls(), 0);

        {
            const TrustScope trust(identity.certificate);
            const QString through = c.call(peer);
            EXPECT_TRUE(through.startsWith(QString::fromUtf8(c.trusted))) << through.toStdString();
            // For Firebase only the "[firebase_auth/" prefix is expected, because the peer's 503
            // still ends in an auth error; the text must not describe a TLS failure.
            EXPECT_FALSE(through.contains(QStringLiteral("secure connection")) || through.contains(QStringLiteral("TLS")))
                << through.toStdString();
        }
        EXPECT_GE(peer.requestsOverTls(), 1);
        if (c.entry == TlsPeer::Entry::Proxy) {
            ASSERT_FALSE(peer.connectLines().isEmpty());
            // The first tunnel names the production sign-in host on port 443, which shows that the
            // client used its real address through the proxy.
            EXPECT_EQ(peer.connectLines().front(), "CONNECT identitytoolkit.googleapis.com:443 HTTP/1.1");
        }
    }
}

}  // namespace

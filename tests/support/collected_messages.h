/*
 * Replaces Qt's message handler with one that appends each message's text to lines while an
 * instance lives, and puts the earlier handler back on destruction. The static current() pointer
 * links the free handler to the instance. If two instances nest, the outer one stops collecting
 * once the inner one ends.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tremolark::testing {

// Qt's debug and warning messages while it exists, in memory instead of on stderr.
class CollectedMessages {
public:
    CollectedMessages() : m_previous(qInstallMessageHandler(&CollectedMessages::collect)) { current() = this; }
    ~CollectedMessages() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    CollectedMessages(const CollectedMessages &) = delete;
    CollectedMessages &operator=(const CollectedMessages &) = delete;

    QStringList lines;

    // Counts lines that contain part as a case-sensitive substring.
    int countContaining(const QString &part) const { return static_cast<int>(lines.filter(part).size()); }

private:
    static CollectedMessages *&current() {
        static CollectedMessages *instance = nullptr;
        return instance;
    }
    static void collect(QtMsgType, const QMessageLogContext &, const QString &message) {
        if (current())
            current()->lines.append(message);
    }

    QtMessageHandler m_previous;
};

}  // namespace tremolark::testing

#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace tremolark {

// Where a download's body goes while it arrives: a file of its own beside the final one,
// which takes the final name only once the whole body is in. That replaces the entry of the
// folder under the final name, whatever it is: a link is replaced itself, and what it points
// to is never written. Until then an older file of that name stays as it was (one made
// read-only is not replaced at all), and a download that fails leaves nothing behind. Opened
// with the first bytes, so that an answer that brings none creates nothing. Failures throw,
// in the file system's own words.
class PendingFile {
public:
    explicit PendingFile(QString path);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    void write(QByteArrayView chunk);
    qint64 written() const { return m_written; }

    // Puts what was written in place of the final file.
    void commit();
    // Removes the file of its own now, not whenever the last holder lets go.
    void discard();

private:
    void open();

    QString m_path;
    QFile m_file;  // beside m_path, under a name of its own
    qint64 m_written = 0;
    bool m_created = false;  // the file of its own is there to be removed
    bool m_done = false;
};

}  // namespace tremolark

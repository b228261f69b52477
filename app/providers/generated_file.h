#pragma once

#include <QString>

#include <optional>

namespace tremolark {

class MusicGenerationProvider;

// One result file of the current job, as the backend listed it.
class GeneratedFile {
public:
    GeneratedFile(QString filename, QString type, QString category, qint64 size, QString path)
        : m_filename(std::move(filename)), m_type(std::move(type)), m_category(std::move(category)), m_size(size),
          m_path(std::move(path)) {}

    const QString &filename() const { return m_filename; }
    const QString &type() const { return m_type; }
    const QString &category() const { return m_category; }
    qint64 size() const { return m_size; }
    const QString &path() const { return m_path; }

    // Where the last successful download saved the file; none before that.
    const std::optional<QString> &localPath() const { return m_localPath; }
    void setLocalPath(QString localPath) { m_localPath = std::move(localPath); }

    // "1023B", "1.3KB", "1024.0KB", "1.0MB": one decimal, halves rounded up.
    QString displaySize() const;

    // Equal when they describe the same file the same way; which list entry a value came
    // from is not part of it.
    friend bool operator==(const GeneratedFile &a, const GeneratedFile &b) {
        return a.m_filename == b.m_filename && a.m_type == b.m_type && a.m_category == b.m_category &&
               a.m_size == b.m_size && a.m_path == b.m_path && a.m_localPath == b.m_localPath;
    }

private:
    friend class MusicGenerationProvider;
    friend struct MusicGenerationProviderPeer;

    // Which entry of the service's list this is (0: none), so that a download that ends after
    // the list changed records its path on its own entry or on none, never on another.
    quint64 m_entry = 0;
    QString m_filename;
    QString m_type;
    QString m_category;
    qint64 m_size = 0;
    QString m_path;
    std::optional<QString> m_localPath;
};

}  // namespace tremolark

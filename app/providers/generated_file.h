#pragma once

#include <QString>

#include <optional>

namespace tremolark {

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

    friend bool operator==(const GeneratedFile &, const GeneratedFile &) = default;

private:
    QString m_filename;
    QString m_type;
    QString m_category;
    qint64 m_size = 0;
    QString m_path;
    std::optional<QString> m_localPath;
};

}  // namespace tremolark

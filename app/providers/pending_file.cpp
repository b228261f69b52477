#include "providers/pending_file.h"

#include "core/failure.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <optional>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#endif

namespace tremolark {
namespace {

// A file that could not be written, in the file system's own words.
class FileSystemFailure : public Failure {
public:
    FileSystemFailure(const QString &what, const QString &path, const QString &reason)
        : Failure(QStringLiteral("FileSystemException: %1, path = '%2' (%3)").arg(what, path, reason)) {}
};

// A file of its own, not a link to one.
bool isPlainFile(const QFileInfo &entry) { return entry.isFile() && !entry.isSymLink(); }

// On the disk before it takes the final name, so that a crash cannot leave an empty file
// under it. A disk that cannot say is no reason to fail.
void syncToDisk(const QFile &file) {
#ifdef Q_OS_WIN
    FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#else
    ::fsync(file.handle());
#endif
}

// Gives `from` the name `to` at once, replacing the entry `to` names: a file, or a link
// itself, never what it points to (neither call follows a link in its target). A folder
// under that name is not replaced. The reason when it fails.
std::optional<QString> replaceEntry(const QString &from, const QString &to) {
#ifdef Q_OS_WIN
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    const auto wide = [](const QString &path) { return reinterpret_cast<const wchar_t *>(path.utf16()); };
    if (MoveFileExW(wide(source), wide(target), MOVEFILE_REPLACE_EXISTING))
        return std::nullopt;
    return qt_error_string(int(GetLastError()));
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return std::nullopt;
    return qt_error_string(errno);
#endif
}

}  // namespace

PendingFile::PendingFile(QString path)
    : m_path(std::move(path)),
      m_file(m_path + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))) {}

PendingFile::~PendingFile() { discard(); }

void PendingFile::open() {
    if (m_file.isOpen())
        return;
    // A file its owner made read-only is not replaced.
    if (const QFileInfo older(m_path); isPlainFile(older) && !(older.permissions() & QFileDevice::WriteOwner))
        throw FileSystemFailure(QStringLiteral("Cannot open file"), m_path,
                                QStringLiteral("the file there is read-only"));
    // A name nobody holds: never an older file, nor a link planted under it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw FileSystemFailure(QStringLiteral("Cannot open file"), m_path, m_file.errorString());
    m_created = true;
}

void PendingFile::write(QByteArrayView chunk) {
    if (m_done)
        return;
    open();
    if (m_file.write(chunk.data(), chunk.size()) != chunk.size())
        throw FileSystemFailure(QStringLiteral("Cannot write to file"), m_path, m_file.errorString());
    m_written += chunk.size();
}

void PendingFile::commit() {
    open();
    syncToDisk(m_file);
    m_file.close();
    // A file replaced keeps who may read and write it; a link's target has no say.
    if (const QFileInfo older(m_path); isPlainFile(older))
        m_file.setPermissions(older.permissions());
    if (const std::optional<QString> why = replaceEntry(m_file.fileName(), m_path)) {
        discard();
        throw FileSystemFailure(QStringLiteral("Cannot save file"), m_path, *why);
    }
    m_done = true;
}

void PendingFile::discard() {
    if (m_done)
        return;
    m_done = true;
    if (m_created) {
        m_file.close();
        m_file.remove();
    }
}

}  // namespace tremolark

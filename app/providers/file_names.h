#pragma once

#include <QString>

// The names a server gives its files, as they are saved and as they are shown.
namespace tremolark {

// Whose naming rules a saved file keeps.
enum class FileSystem { Posix, Windows };

#ifdef Q_OS_WIN
inline constexpr FileSystem kThisFileSystem = FileSystem::Windows;
#else
inline constexpr FileSystem kThisFileSystem = FileSystem::Posix;
#endif

// The name a file of the server's is saved under: the text after the last "/" or "\" of
// `serverName`, so that no name leads out of the target folder. Throws AppException, saying
// why, when that leaves nothing to save under, when the name holds a character that would
// show it as another name or break a line (a control character, a bidirectional override,
// embedding, isolate or mark, a line or paragraph separator), or when the file system
// reserves it (on Windows: the device names such as CON or COM1 with any extension, a
// trailing dot or space, and < > : " | ? *).
QString localFileName(const QString &serverName, FileSystem rules = kThisFileSystem);

// `text` with each of those characters written as "<U+XXXX>", so that what is shown is what
// the text holds, in the order it holds it. Everything else stays as it is.
QString visibleText(const QString &text);

}  // namespace tremolark

#include "providers/file_names.h"

#include "core/failure.h"

#include <QStringList>

#include <algorithm>

namespace tremolark {
namespace {

// Characters that show as nothing yet change what the text around them shows (its order, its
// lines), or that end a line. Zero-width joiners and variation selectors stay: scripts and
// emoji need them, and they reorder nothing.
bool hidesOrBreaks(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F)                   // control characters
           || c == 0x061C || c == 0x200E || c == 0x200F             // bidirectional marks
           || (c >= 0x202A && c <= 0x202E)                          // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069)                          // isolates
           || c == 0x2028 || c == 0x2029;                           // line and paragraph separators
}

QString codePoint(char16_t c) { return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper(); }

// The device names Windows opens instead of a file, whatever extension follows them.
bool isWindowsDevice(const QString &name) {
    QString stem = name.left(name.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    static const QStringList devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (devices.contains(stem, Qt::CaseInsensitive))
        return true;
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) ||
                              stem.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive)))
        return false;
    const char16_t digit = stem[3].unicode();
    return (digit >= u'0' && digit <= u'9') || digit == u'¹' || digit == u'²' || digit == u'³';
}

[[noreturn]] void refuse(const QString &why) { throw AppException(why); }

void checkWindowsName(const QString &name) {
    const QString shown = visibleText(name);
    if (isWindowsDevice(name))
        refuse(QStringLiteral("Windows reserves the file name \"%1\"").arg(shown));
    for (const QChar c : name) {
        if (QStringView(u"<>:\"|?*").contains(c))
            refuse(QStringLiteral("Windows does not allow \"%1\" in the file name \"%2\"").arg(QString(c), shown));
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        refuse(QStringLiteral("Windows does not allow the file name \"%1\" to end in a dot or space").arg(shown));
}

}  // namespace

QString localFileName(const QString &serverName, FileSystem rules) {
    const auto hidden =
        std::find_if(serverName.begin(), serverName.end(), [](QChar c) { return hidesOrBreaks(c.unicode()); });
    if (hidden != serverName.end())
        refuse(QStringLiteral("The file name \"%1\" holds %2, which would show it as another name or break a line")
                   .arg(visibleText(serverName), codePoint(hidden->unicode())));

    const qsizetype cut =
        std::max(serverName.lastIndexOf(QLatin1Char('/')), serverName.lastIndexOf(QLatin1Char('\\')));
    const QString name = serverName.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        refuse(QStringLiteral("No file name to save under in \"%1\"").arg(serverName));
    if (rules == FileSystem::Windows)
        checkWindowsName(name);
    return name;
}

QString visibleText(const QString &text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (hidesOrBreaks(c.unicode()))
            shown += QLatin1Char('<') + codePoint(c.unicode()) + QLatin1Char('>');
        else
            shown += c;
    }
    return shown;
}

}  // namespace tremolark

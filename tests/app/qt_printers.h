/*
 * Lets GoogleTest print QString and QStringList values as quoted text in failure messages, through
 * its PrintTo hook.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &lines, std::ostream *out) {
    *out << '[';
    for (qsizetype i = 0; i < lines.size(); ++i)
        *out << (i ? ", " : "") << '"' << lines[i].toStdString() << '"';
    *out << ']';
}

#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <optional>

// The application's three trace channels:
//  - debug lines (tremolark::log::debug, and Qt's own qDebug/qInfo), which pass the
//    debug-line filter into the developer log (stderr);
//  - console lines (tremolark::log::console), plain lines on stdout, unfiltered;
//  - named developer-log entries under the category "Cantorveil" (downloads), unfiltered.
// Qt's own warnings and criticals are framework errors and pass the framework-error filter.
// No line may ever carry an ID token, a refresh token, a password or a record's "token".

Q_DECLARE_LOGGING_CATEGORY(cantorveil)

namespace tremolark::log {

using Sink = std::function<void(const QString &line)>;

// A debug line; dropped by the filter when it holds one of the noise texts.
void debug(const QString &line);
// A plain line on standard output.
void console(const QString &line);

// The debug-line filter: true when the line is kept (and written to the developer log).
bool debugLineFilter(const std::optional<QString> &line);
// The framework-error filter: hands the report on unless it holds one of the noise texts.
void frameworkErrorFilter(const QString &report);
// True when the text holds "Cannot send Null" or "DebugService: Error serving requests".
bool isFilteredNoise(const QString &text);

// Routes Qt's messages through the filters above.
void installMessageHandler();

// Where the developer log and the console go; tests replace them to capture lines.
// An empty sink restores the default (stderr, stdout).
void setDeveloperLogSink(Sink sink);
void setConsoleSink(Sink sink);

}  // namespace tremolark::log

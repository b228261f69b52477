/*
 * Routes the application's trace lines and Qt's own messages to two replaceable sinks, the
 * developer log and the console. Once installed, messageHandler takes every Qt message. Cantorveil
 * entries go straight to the developer log. Debug and info messages pass the debug-line filter.
 * Warnings and worse are formatted, then pass the framework-error filter, which feeds each line
 * back through the debug-line filter. Each sink is a function-local static, and an empty sink
 * means stderr or stdout.
 */
#include "utils/logging.h"

#include <QtGlobal>

#include <cstdio>

Q_LOGGING_CATEGORY(cantorveil, "Cantorveil")

namespace tremolark::log {
namespace {

// Built on first use, so a sink can be set from anywhere without depending on the order in which
// statics are made.
Sink &developerSink() {
    static Sink sink;
    return sink;
}

Sink &consoleSink() {
    static Sink sink;
    return sink;
}

// Flushes after every line, so lines on both streams appear in the order they were written.
void writeLine(FILE *stream, const QString &line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void writeDeveloperLog(const QString &line) {
    if (developerSink())
        developerSink()(line);
    else
        writeLine(stderr, line);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Cantorveil entries skip both filters, whatever their message type, and carry a "[Cantorveil]
    // " prefix.
    if (context.category && qstrcmp(context.category, cantorveil().categoryName()) == 0) {
        writeDeveloperLog(QStringLiteral("[Cantorveil] ") + message);
        return;
    }
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        debugLineFilter(message);
        break;
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtFatalMsg:
        // Qt's message pattern is applied first, so the filter sees and splits the whole formatted
        // report.
        frameworkErrorFilter(qFormatLogMessage(type, context, message));
        break;
    }
}

}  // namespace

bool isFilteredNoise(const QString &text) {
    return text.contains(QLatin1String("Cannot send Null")) ||
           text.contains(QLatin1String("DebugService: Error serving requests"));
}

// An empty optional is dropped just like a noise line, and the result is false.
bool debugLineFilter(const std::optional<QString> &line) {
    if (!line || isFilteredNoise(*line))
        return false;
    writeDeveloperLog(*line);
    return true;
}

// A noise text anywhere drops the whole report. Otherwise each line is filtered on its own, so
// "a\nb" becomes two developer-log lines.
void frameworkErrorFilter(const QString &report) {
    if (isFilteredNoise(report))
        return;
    // The default presentation writes the report as debug lines, so the line filter applies.
    for (const QString &line : report.split(QLatin1Char('\n')))
        debugLineFilter(line);
}

void debug(const QString &line) { debugLineFilter(line); }

void console(const QString &line) {
    if (consoleSink())
        consoleSink()(line);
    else
        writeLine(stdout, line);
}

void installMessageHandler() { qInstallMessageHandler(messageHandler); }

void setDeveloperLogSink(Sink sink) { developerSink() = std::move(sink); }
void setConsoleSink(Sink sink) { consoleSink() = std::move(sink); }

}  // namespace tremolark::log

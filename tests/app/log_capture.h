/*
 * Sends the developer log and the console into two string lists while one object lives, and resets
 * both sinks to an empty function when it is destroyed.
 */
#pragma once

#include "qt_printers.h"
#include "utils/logging.h"

#include <QStringList>

// Captures the developer log and the console for one test.
struct LogCapture {
    QStringList developer;
    QStringList console;

    LogCapture() {
        tremolark::log::setDeveloperLogSink([this](const QString &line) { developer << line; });
        tremolark::log::setConsoleSink([this](const QString &line) { console << line; });
    }
    ~LogCapture() {
        tremolark::log::setDeveloperLogSink({});
        tremolark::log::setConsoleSink({});
    }
    // Copying is deleted because the installed lambdas capture this.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // count matches whole lines exactly; containsPart matches any substring.
    int count(const QString &line) const { return static_cast<int>(developer.count(line)); }
    bool containsPart(const QString &part) const {
        for (const QString &line : developer)
            if (line.contains(part))
                return true;
        return false;
    }
};

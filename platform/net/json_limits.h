#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tremolark::net {

// Bounds for JSON that comes from a peer. A text within them is safe to parse, copy and
// dump: those recurse once per level of nesting, and a deep answer would otherwise run
// out of stack (Windows gives the main thread 1 MB).
struct JsonLimits {
    qsizetype maxBytes = 4 * 1024 * 1024;
    int maxDepth = 64;  // levels of nested arrays and objects
};

// Why the text exceeds the limits ("larger than N bytes", "nested deeper than N levels"),
// or none. It scans without recursion and stops at the first level past the limit, so any
// input is safe to check. Only the nesting is looked at; whether the text is JSON at all is
// the parser's business.
std::optional<QString> jsonLimitProblem(QByteArrayView text, const JsonLimits &limits = {});

}  // namespace tremolark::net

#include "net/json_limits.h"

namespace tremolark::net {

std::optional<QString> jsonLimitProblem(QByteArrayView text, const JsonLimits &limits) {
    if (text.size() > limits.maxBytes)
        return QStringLiteral("larger than %1 bytes").arg(limits.maxBytes);
    // Brackets inside strings do not nest; an escape hides the character after it, so an
    // escaped quotation mark does not end its string.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limits.maxDepth)
                return QStringLiteral("nested deeper than %1 levels").arg(limits.maxDepth);
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

}  // namespace tremolark::net

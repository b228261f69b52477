#include "providers/generated_file.h"

namespace tremolark {
namespace {

// size / unit with one decimal, rounded half up from the exact quotient. Integer arithmetic
// keeps it exact where a double would round 1.25 either way.
QString tenths(qint64 size, qint64 unit, const char *suffix) {
    const qint64 whole = size / unit;
    const qint64 fraction = (size % unit * 10 + unit / 2) / unit;  // 0..10
    const qint64 total = whole * 10 + fraction;
    return QStringLiteral("%1.%2%3").arg(total / 10).arg(total % 10).arg(QLatin1String(suffix));
}

}  // namespace

QString GeneratedFile::displaySize() const {
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = 1024 * 1024;
    if (m_size < kib)
        return QString::number(m_size) + QLatin1Char('B');
    if (m_size < mib)
        return tenths(m_size, kib, "KB");
    return tenths(m_size, mib, "MB");
}

}  // namespace tremolark

// The captcha's reading of the typed answer as a whole integer: blanks around it ignored, an
// optional sign, then decimal digits (within signed 64 bits) or 0x and hexadecimal digits
// (64 bits, two's complement); anything else is no integer. Checked against the standard
// library's own digit conversion.

#include "fuzz_support.h"

#include "widgets/math_captcha.h"

#include <charconv>
#include <limits>

namespace {

using tremolark::fuzz::expect;

std::optional<std::int64_t> reference(const QString &typed) {
    const std::string text = typed.trimmed().toStdString();
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    const bool hex = text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
    if (hex)
        at += 2;
    // from_chars would take a sign of its own.
    if (at >= text.size() || text[at] == '-' || text[at] == '+')
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + at, end, magnitude, hex ? 16 : 10);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    if (!hex) {
        const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<std::int64_t>(negative ? std::uint64_t(0) - magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tremolark::fuzz::InputReader input(data, size);
    const QString typed = input.restAsText();
    const std::optional<std::int64_t> read = tremolark::parseInteger(typed);
    const std::optional<std::int64_t> expected = reference(typed);
    expect(read == expected, "\"" + typed.toStdString() + "\" read as " + (read ? std::to_string(*read) : "none") +
                                 ", expected " + (expected ? std::to_string(*expected) : "none"));
    return 0;
}

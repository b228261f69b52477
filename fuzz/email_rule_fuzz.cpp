// The sign-in screen's e-mail rule, checked against the rule in words: word characters
// (ASCII letters, digits, "_"), "-" or "."; then "@"; then one or more labels of word
// characters or "-", each followed by "."; then a last label of 2 to 4 of them; nothing before
// or after, the text taken as typed.

#include "fuzz_support.h"

#include "screens/login_screen.h"

namespace {

using tremolark::fuzz::expect;

bool isWord(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
}

bool matchesInWords(const QString &text) {
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    for (qsizetype i = 0; i < at; ++i)
        if (!isWord(text[i]) && text[i] != QLatin1Char('.'))
            return false;
    // The labels cannot hold a ".", so the domain is its labels joined by single dots.
    const QStringList labels = text.mid(at + 1).split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    for (const QString &label : labels) {
        if (label.isEmpty())
            return false;
        for (const QChar c : label)
            if (!isWord(c))
                return false;
    }
    return labels.last().size() >= 2 && labels.last().size() <= 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tremolark::fuzz::InputReader input(data, size);
    const QString text = input.restAsText();
    const std::optional<QString> message = tremolark::emailRule(text);
    if (text.isEmpty()) {
        expect(message == QStringLiteral("Please enter your email"), "an empty e-mail passed");
        return 0;
    }
    const bool valid = matchesInWords(text);
    expect(valid ? !message : message == QStringLiteral("Please enter a valid email"),
           "\"" + text.toStdString() + "\" " + (valid ? "was refused" : "passed"));
    return 0;
}

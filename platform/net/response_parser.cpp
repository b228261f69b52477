/*
 * Reads an HTTP/1.1 response incrementally as a state machine driven by next(). Line states
 * collect bytes into m_line through takeLine, strip the line end with lineContent, and hand the
 * line to readLine, which dispatches to the handler for the current state. A handler either
 * returns an event or returns nullopt so the loop reads on. Body states hand out views of the
 * caller's input, counted off against Content-Length or the chunk size. Every error goes through
 * fail, which latches Failed, and close() decides whether end of input completes the answer.
 */
#include "net/response_parser.h"

#include "core/ascii.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace tremolark::net {
namespace {

using Event = ResponseParser::Event;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isTokenChar(char c) {
    // The characters allowed in a token besides letters and digits.
    static constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return isAsciiAlphanumeric(c) || marks.find(c) != std::string_view::npos;
}

// A visible character, or one of the bytes past ASCII that older peers send.
bool isFieldText(char c) {
    // Bytes above 0x20 except DEL, plus space and tab, count as field text, so 0x80 to 0xFF pass
    // while CR, LF, NUL and other controls fail.
    const auto byte = static_cast<unsigned char>(c);
    return (byte > 0x20 && byte != 0x7F) || isBlank(c);
}

QByteArrayView trimBlanks(QByteArrayView text) {
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

qsizetype tokenLength(QByteArrayView text) {
    qsizetype n = 0;
    while (n < text.size() && isTokenChar(text[n]))
        ++n;
    return n;
}

// Leading digits in `base`, no sign and no prefix: their value and how many there were.
// The value is none when they do not fit in 63 bits.
struct Number {
    std::optional<qint64> value;
    qsizetype digits = 0;
};
Number leadingNumber(QByteArrayView text, int base) {
    qint64 value = 0;
    // from_chars accepts a minus sign for a signed type ("-5" would read as -5), so a sign is
    // rejected before the call.
    if (text.isEmpty() || text.front() == '-' || text.front() == '+')
        return {};
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value, base);
    if (error == std::errc::invalid_argument)
        return {};
    // On result_out_of_range, from_chars still moves past every digit, so digits counts them while
    // value is none; for example, seventeen hex 'f's give 17 digits and no value.
    const qsizetype digits = end - text.begin();
    return {error == std::errc() ? std::optional(value) : std::nullopt, digits};
}

struct Field {
    QByteArrayView name;
    QByteArrayView value;
};

// "name: value", the name a token right before the colon.
std::optional<Field> splitField(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    // A colon at -1 (none) or 0 (empty name) fails, and the token must reach exactly to the colon,
    // so "Name : v" fails because a blank is not a token character.
    if (colon <= 0 || tokenLength(line) != colon)
        return std::nullopt;
    const QByteArrayView value = trimBlanks(line.sliced(colon + 1));
    // The trimmed value may hold only field text, so any control byte rejects the whole line.
    if (!std::all_of(value.begin(), value.end(), isFieldText))
        return std::nullopt;
    return Field{line.first(colon), value};
}

// *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ), which we read past.
bool isChunkExtensions(QByteArrayView text) {
    const auto skipBlanks = [&text] {
        while (!text.isEmpty() && isBlank(text.front()))
            text = text.sliced(1);
    };
    for (;;) {
        skipBlanks();
        if (text.isEmpty())
            return true;
        if (text.front() != ';')
            return false;
        text = text.sliced(1);
        skipBlanks();
        const qsizetype name = tokenLength(text);
        if (name == 0)
            return false;
        text = text.sliced(name);
        skipBlanks();
        // An extension without "=" is complete; go on to the next ";".
        if (text.isEmpty() || text.front() != '=')
            continue;
        text = text.sliced(1);
        skipBlanks();
        if (const qsizetype token = tokenLength(text); token > 0) {
            text = text.sliced(token);
            continue;
        }
        // When the value is not a token, it must be a quoted string; ";a=" alone fails here.
        if (text.isEmpty() || text.front() != '"')
            return false;
        qsizetype i = 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            // A backslash hides the next byte, which must still exist and be field text, so a
            // quoted string ending in a lone backslash fails.
            if (text[i] == '\\')
                ++i;
            if (i >= text.size() || !isFieldText(text[i]))
                return false;
        }
        // No closing quote before the end of the line.
        if (i >= text.size())
            return false;
        text = text.sliced(i + 1);
    }
}

}  // namespace

std::optional<QByteArray> ResponseHead::field(QByteArrayView name) const {
    std::optional<QByteArray> joined;
    for (const auto &[fieldName, value] : fields) {
        if (QByteArrayView(fieldName).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (joined)
            *joined += ", " + value;
        else
            joined = value;
    }
    return joined;
}

Event ResponseParser::fail(Error error, const char *detail) {
    // Failed is terminal: next() and close() return Failed from now on and consume nothing.
    m_state = State::Failed;
    m_error = error;
    m_detail = detail;
    m_line.clear();
    return {Event::Failed, {}};
}

ResponseParser::Line ResponseParser::takeLine(QByteArrayView &input, qsizetype &budget) {
    const qsizetype lf = input.indexOf('\n');
    const qsizetype take = lf < 0 ? input.size() : lf + 1;
    // The budget is charged before appending and includes CR and LF, so an overlong line is
    // refused before it is stored. With a budget of 10, "abc" leaves 7 (Partial), and "defgh\n"
    // then leaves 1 (Whole).
    budget -= take;
    if (budget < 0)
        return Line::TooLong;
    m_line.append(input.first(take));
    input = input.sliced(take);
    return lf < 0 ? Line::Partial : Line::Whole;
}

std::optional<QByteArrayView> ResponseParser::lineContent(LineEnd end) const {
    QByteArrayView line(m_line);
    // Only called after takeLine returned Whole, so m_line always ends in LF here.
    line.chop(1);  // the LF
    if (line.endsWith('\r'))
        line.chop(1);
    else if (end == LineEnd::Strict)
        return std::nullopt;
    if (line.contains('\r') || line.contains('\0'))
        return std::nullopt;
    return line;
}

Event ResponseParser::next(QByteArrayView &input) {
    for (;;) {
        switch (m_state) {
        case State::Done:
            return {Event::End, {}};
        case State::Failed:
            return {Event::Failed, {}};

        case State::StatusLine:
        case State::FieldLines:
        case State::ChunkSizeLine:
        case State::TrailerLines: {
            // A partial line stays in m_line between calls; the next call resumes appending to it.
            if (input.isEmpty())
                return {};
            const bool inHead = m_state == State::StatusLine || m_state == State::FieldLines;
            // The head budget is never restored, so interim 1xx heads and the final head share one
            // bound. The chunk line budget is reset for each size line, and the trailer budget is
            // reset at the zero chunk.
            qsizetype &budget = inHead ? m_headBudget
                                : m_state == State::ChunkSizeLine ? m_chunkLineBudget
                                                                  : m_trailerBudget;
            const Line taken = takeLine(input, budget);
            if (taken == Line::TooLong)
                return fail(Error::TooLarge, inHead ? "the head is too large"
                                             : m_state == State::ChunkSizeLine ? "a chunk size line is too long"
                                                                               : "the trailers are too large");
            if (taken == Line::Partial)
                return {};
            // Older peers end the lines of a head with a bare LF; the framing's lines end in CRLF.
            const std::optional<QByteArrayView> line = lineContent(inHead ? LineEnd::Lenient : LineEnd::Strict);
            if (!line)
                return fail(Error::Malformed, "a line with a stray CR or NUL, or without its CRLF");
            const std::optional<Event> event = readLine(*line);
            // The line is a view into m_line, so m_line is cleared only after readLine has
            // finished with it.
            m_line.clear();
            if (event)
                return *event;
            continue;
        }

        case State::Body:
        case State::ChunkData: {
            const bool counted = m_state == State::ChunkData || m_framing == Framing::Length;
            // This check comes before the empty-input check, so a finished body or chunk moves on
            // without more bytes. A Length body of 0 reaches Done right after Head.
            if (counted && m_remaining == 0) {
                m_state = m_state == State::Body ? State::Done : State::ChunkDataEnd;
                m_chunkEndSeen = 0;
                continue;
            }
            if (input.isEmpty())
                return {};
            // ToClose takes all input. Otherwise at most what remains is taken: with 1000 bytes in
            // and 300 remaining, the event carries 300 bytes and 700 stay in input.
            const qsizetype count = counted ? qsizetype(std::min<qint64>(input.size(), m_remaining)) : input.size();
            const Event event{Event::Body, input.first(count)};
            input = input.sliced(count);
            if (counted)
                m_remaining -= count;
            return event;
        }

        case State::ChunkDataEnd:
            // m_chunkEndSeen persists across calls, so a CR and LF split between two feeds are
            // still matched.
            for (; m_chunkEndSeen < 2; ++m_chunkEndSeen) {
                if (input.isEmpty())
                    return {};
                if (input.front() != (m_chunkEndSeen == 0 ? '\r' : '\n'))
                    return fail(Error::Malformed, "no CRLF after a chunk's data");
                input = input.sliced(1);
            }
            m_state = State::ChunkSizeLine;
            m_chunkLineBudget = kMaxChunkLineBytes;
            continue;
        }
    }
}

Event ResponseParser::close() {
    switch (m_state) {
    case State::Done:
        return {Event::End, {}};
    case State::Failed:
        return {Event::Failed, {}};
    case State::Body:
        // A ToClose body is complete at close. A Length body is complete only if every declared
        // byte was counted off.
        if (m_framing == Framing::ToClose || m_remaining == 0) {
            m_state = State::Done;
            return {Event::End, {}};
        }
        break;
    default:
        break;
    }
    // takeLine charges even partial lines, so an untouched head budget means not one byte of an
    // answer arrived.
    const bool nothing = m_state == State::StatusLine && m_headBudget == kMaxHeadBytes;
    return fail(Error::CutOff, nothing ? "the connection closed without an answer"
                                       : "the connection closed before the answer was complete");
}

std::optional<Event> ResponseParser::readLine(QByteArrayView line) {
    switch (m_state) {
    case State::StatusLine:
        return statusLine(line);
    case State::FieldLines:
        return fieldLine(line);
    case State::ChunkSizeLine:
        return chunkSizeLine(line);
    default:
        return trailerLine(line);
    }
}

// "HTTP/1.1 200 OK"; the reason may be empty, and so may the space before it.
std::optional<Event> ResponseParser::statusLine(QByteArrayView line) {
    // Fixed positions: "HTTP/1." then a minor digit, a space, three digits with the first nonzero,
    // then either the end or a space. "HTTP/1.1 404" (12 bytes) is valid with an empty reason.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ' ||
        !isDigit(line[9]) || line[9] == '0' || !isDigit(line[10]) || !isDigit(line[11]) ||
        (line.size() > 12 && line[12] != ' '))
        return fail(Error::Malformed, "a malformed status line");
    // Resetting here drops the fields of any interim head that came before.
    m_head = {};
    m_head.minorVersion = line[7] - '0';
    m_head.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    m_head.reason = line.sliced(std::min<qsizetype>(13, line.size())).toByteArray();
    m_state = State::FieldLines;
    return std::nullopt;
}

std::optional<Event> ResponseParser::fieldLine(QByteArrayView line) {
    if (line.isEmpty())
        return endOfHead();
    // A folded line is appended after a space, or as it stands when the value so far is empty. A
    // fold before any field fails.
    if (isBlank(line.front())) {
        // An obsolete folded line continues the field before it.
        const QByteArrayView more = trimBlanks(line);
        if (m_head.fields.isEmpty() || !std::all_of(more.begin(), more.end(), isFieldText))
            return fail(Error::Malformed, "a malformed folded header line");
        QByteArray &value = m_head.fields.last().second;
        if (!more.isEmpty())
            value += value.isEmpty() ? more.toByteArray() : " " + more.toByteArray();
        return std::nullopt;
    }
    const std::optional<Field> field = splitField(line);
    if (!field)
        return fail(Error::Malformed, "a malformed header line");
    m_head.fields.append({field->name.toByteArray(), field->value.toByteArray()});
    return std::nullopt;
}

std::optional<Event> ResponseParser::endOfHead() {
    const int status = m_head.status;
    if (status < 200) {
        if (status == 101)
            return fail(Error::Malformed, "a switch of protocols nobody asked for");
        // The final head still has to fit in what remains of m_headBudget.
        m_state = State::StatusLine;  // an interim answer: the final one follows
        return std::nullopt;
    }
    const Event head{Event::Head, {}};
    // No body for these whatever the headers say, and Content-Length is not checked in that case.
    if (m_bodiless || status == 204 || status == 304) {
        m_framing = Framing::None;
        m_state = State::Done;
        return head;
    }

    // Every Content-Length must agree, even where chunked framing wins over it.
    std::optional<qint64> length;
    if (const std::optional<QByteArray> declared = m_head.field("content-length")) {
        // field() joins repeated headers with ", ", so each part is checked. "5, 5" passes, "5, 6"
        // conflicts, and "5x" or an empty part fails because the digit count differs from the
        // part's size or no value was read.
        for (const QByteArray &part : declared->split(',')) {
            const QByteArrayView digits = trimBlanks(part);
            const Number number = leadingNumber(digits, 10);
            const std::optional<qint64> value = number.digits == digits.size() ? number.value : std::nullopt;
            if (!value)
                return fail(Error::Malformed, "an invalid Content-Length");
            if (length && *length != *value)
                return fail(Error::Malformed, "conflicting Content-Length values");
            length = value;
        }
    }
    if (const std::optional<QByteArray> codings = m_head.field("transfer-encoding")) {
        // We ask for identity content, so chunked is the one coding a body may come in.
        if (trimBlanks(*codings).compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(Error::Unsupported, "a transfer coding other than chunked");
        m_framing = Framing::Chunked;
        m_state = State::ChunkSizeLine;
        m_chunkLineBudget = kMaxChunkLineBytes;
        return head;
    }
    // Without a Content-Length the body runs until close; m_remaining stays 0 and is not counted.
    m_framing = length ? Framing::Length : Framing::ToClose;
    m_length = length;
    m_remaining = length.value_or(0);
    m_state = State::Body;
    return head;
}

std::optional<Event> ResponseParser::chunkSizeLine(QByteArrayView line) {
    const Number size = leadingNumber(line, 16);
    // Digits with no value means the size overflowed 63 bits, as opposed to a line with no digits.
    if (size.digits > 0 && !size.value)
        return fail(Error::Malformed, "a chunk size that overflows");
    if (size.digits == 0 || !isChunkExtensions(line.sliced(size.digits)))
        return fail(Error::Malformed, "a malformed chunk size line");
    // Dereferencing is sound: digits > 0 and no overflow means the value is present.
    if (*size.value == 0) {
        m_state = State::TrailerLines;
        m_trailerBudget = kMaxHeadBytes;
    } else {
        m_state = State::ChunkData;
        m_remaining = *size.value;
    }
    return std::nullopt;
}

// Trailers are read past: nothing of ours uses them.
std::optional<Event> ResponseParser::trailerLine(QByteArrayView line) {
    // The blank line after the trailers ends the answer directly with End.
    if (line.isEmpty()) {
        m_state = State::Done;
        return Event{Event::End, {}};
    }
    if (!splitField(line))
        return fail(Error::Malformed, "a malformed trailer");
    return std::nullopt;
}

}  // namespace tremolark::net

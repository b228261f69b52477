/*
 * Drives ResponseParser by hand. The parse helper feeds pieces of input to next() until the parser
 * asks for more, records each Head, Body, End or Failed event in an Outcome, and may end with
 * close(). Well-framed answers are replayed whole, byte by byte, split at every offset and cut off
 * at every offset, so where an answer ends must never depend on where the reads fall. Broken
 * answers must fail with the right Error however they are fed. The last tests pin the head bound
 * to the byte and show that body bytes are views into the caller's input.
 */
#include "net/response_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using tremolark::net::ResponseHead;
using tremolark::net::ResponseParser;
using Error = ResponseParser::Error;
using Event = ResponseParser::Event;
using Framing = ResponseParser::Framing;

namespace tremolark::net {
// gtest finds this overload by argument-dependent lookup in the enum's namespace and uses it to
// print Error values in failure messages. It indexes by the enum's numeric value, so the names
// have to stay in the enum's declared order.
void PrintTo(ResponseParser::Error error, std::ostream *out) {
    static const char *const names[] = {"None", "Malformed", "TooLarge", "Unsupported", "CutOff"};
    *out << names[int(error)];
}
}  // namespace tremolark::net

namespace {

// All that a run of the parser reported.
struct Outcome {
    // Counts Head events. Interim 1xx heads are expected to produce none, so a final answer that
    // follows them still gives 1.
    int heads = 0;
    ResponseHead head;
    QByteArray body;
    bool ended = false;
    Error error = Error::None;
    Framing framing = Framing::None;
    // Once the run is final, what remains of the current piece and every later piece whole is
    // added here.
    QByteArray untaken;  // input left over after the answer ended

    // Once this is true, parse stops calling next() and sends no close.
    bool final() const { return ended || error != Error::None; }
};

// Feeds the pieces in order and then, when `close`, closes the connection.
Outcome parse(const QList<QByteArray> &pieces, bool close, bool bodiless = false) {
    // bodiless marks the answer to a HEAD request, so no body follows the head, whatever its
    // length fields say.
    ResponseParser parser(bodiless);
    Outcome outcome;
    const auto take = [&](const Event &event) {
        switch (event.kind) {
        case Event::NeedMore:
            break;
        case Event::Head:
            ++outcome.heads;
            // head() and framing() are read at the Head event, when the parser has settled how the
            // body is framed.
            outcome.head = parser.head();
            outcome.framing = parser.framing();
            break;
        case Event::Body:
            EXPECT_FALSE(event.body.isEmpty()) << "an empty body event";
            outcome.body += event.body;
            break;
        case Event::End:
            outcome.ended = true;
            break;
        case Event::Failed:
            // The kind of failure comes from error(); the event itself only says that the run
            // failed.
            outcome.error = parser.error();
            EXPECT_NE(parser.error(), Error::None);
            break;
        }
    };
    for (const QByteArray &piece : pieces) {
        QByteArrayView input(piece);
        // next() advances `input` past the bytes it uses, so the loop keeps calling it on the same
        // view.
        while (!outcome.final()) {
            const Event event = parser.next(input);
            if (event.kind == Event::NeedMore) {
                // NeedMore is allowed only once the whole piece has been consumed; bytes left at
                // that point would be lost when the next piece replaces the view.
                EXPECT_TRUE(input.isEmpty()) << "more is needed, yet input is left";
                break;
            }
            take(event);
        }
        // After the end or a failure, the rest of this piece is kept as untaken, and so is each
        // later piece, since the while loop no longer runs for them.
        if (outcome.final()) {
            outcome.untaken += input.toByteArray();
        }
    }
    // close() is sent only to a run that has not ended. The tests below expect End for an answer
    // that runs to the close, and Failed with CutOff otherwise.
    if (close && !outcome.final())
        take(parser.close());
    return outcome;
}

// Shows the first 60 bytes with CR and LF spelled out, so a cut point in a failure message stays
// readable on one line.
std::string printable(const QByteArray &bytes) {
    return bytes.left(60).replace("\r", "\\r").replace("\n", "\\n").toStdString();
}

// One piece per byte, so every boundary inside the answer falls between two reads.
QList<QByteArray> bytewise(const QByteArray &bytes) {
    QList<QByteArray> pieces;
    for (const char c : bytes)
        pieces.append(QByteArray(1, c));
    return pieces;
}

// A well-framed answer and what reading it must yield: its body, the framing the parser chose and
// the final status.
struct Framed {
    const char *what;
    QByteArray bytes;
    QByteArray body;
    Framing framing;
    int status = 200;
    bool bodiless = false;  // the answer to a HEAD request
};

// 26 bytes, which is 1A in hexadecimal, the chunk size used with it below.
const QByteArray k26("abcdefghijklmnopqrstuvwxyz");

// Each entry is exactly one answer, so bytes appended after it must stay untaken. Equal repeated
// lengths are accepted, chunked beats Content-Length, 1xx heads are skipped, and 204, 304 and HEAD
// answers end at the blank line with Framing::None.
const Framed kFramed[] = {
    {"by length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello", Framing::Length},
    {"an empty body by length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", Framing::Length},
    {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 5, 5\r\n\r\nhello", "hello",
     Framing::Length},
    {"chunks with extensions and trailers",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n1A ; q = \"a \\\"b\" ;x\r\n" + k26 +
         "\r\n0\r\nX-Checksum: abc\r\n\r\n",
     "hello" + k26, Framing::Chunked},
    {"chunk sizes in upper case with leading zeros",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n001A\r\n" + k26 + "\r\n00\r\n\r\n", k26, Framing::Chunked},
    {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     "hello", Framing::Chunked},
    {"interim answers first",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 404 Not Found\r\n"
     "Content-Length: 2\r\n\r\nno",
     "no", Framing::Length, 404},
    {"a 204 says nothing of its length", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", "", Framing::None, 204},
    {"a 304", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", "", Framing::None, 304},
    {"the answer to a HEAD request", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "", Framing::None, 200, true},
    {"bare line feeds in the head, HTTP/1.0", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", "ok", Framing::Length},
    {"no reason", "HTTP/1.1 500\r\nContent-Length: 1\r\n\r\nx", "x", Framing::Length, 500},
};

}  // namespace

// Whatever the pieces the bytes come in, the answer ends after its last byte and not before:
// a close anywhere earlier is a cut-off.
TEST(ResponseParser, AFramedAnswerEndsWithItsLastByteAndACloseBeforeIsACutOff) {
    for (const Framed &c : kFramed) {
        SCOPED_TRACE(c.what);
        // NEXT follows the answer and no close is sent, so the end has to come from the answer's
        // own bytes, and the parser must stop before the extra ones.
        const Outcome whole = parse({c.bytes + "NEXT"}, false, c.bodiless);
        EXPECT_TRUE(whole.ended) << "not ended without a close";
        EXPECT_EQ(whole.error, Error::None);
        EXPECT_EQ(whole.heads, 1);
        EXPECT_EQ(whole.head.status, c.status);
        EXPECT_EQ(whole.framing, c.framing);
        EXPECT_EQ(whole.body, c.body);
        EXPECT_EQ(whole.untaken, "NEXT") << "bytes past the end were taken";

        // Fed one byte at a time, the body and the fields must match those of the whole run.
        const Outcome byBytes = parse(bytewise(c.bytes), true, c.bodiless);
        EXPECT_TRUE(byBytes.ended);
        EXPECT_EQ(byBytes.body, c.body);
        EXPECT_EQ(byBytes.head.fields, whole.head.fields);

        // Each cut leaves out at least the last byte: cut 0 is a close with nothing received, and
        // the last cut lacks only the final byte. The prefix alone followed by a close must give
        // CutOff, while the prefix followed by the rest must read the full body.
        for (qsizetype cut = 0; cut < c.bytes.size(); ++cut) {
            const Outcome split = parse({c.bytes.left(cut), c.bytes.mid(cut)}, true, c.bodiless);
            EXPECT_TRUE(split.ended && split.body == c.body) << "split at " << cut;
            const Outcome cutOff = parse({c.bytes.left(cut)}, true, c.bodiless);
            EXPECT_EQ(cutOff.error, Error::CutOff) << "closed after " << printable(c.bytes.left(cut));
            EXPECT_FALSE(cutOff.ended);
        }
    }
}

TEST(ResponseParser, ABodyWithoutFramingRunsToTheClose) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: audio/midi\r\n\r\n";
    const QByteArray bytes = head + "MThd and more";
    // cut goes up to the full size. Without framing, only the close can end the answer, so no
    // prefix may end or fail while the connection stays open.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        const Outcome open = parse({bytes.left(cut)}, false);
        EXPECT_FALSE(open.final()) << "ended without the close, after " << cut;
        const Outcome closed = parse({bytes.left(cut)}, true);
        // Before the blank line the head itself is incomplete, so the close is a cut-off rather
        // than an end.
        if (cut < head.size()) {
            EXPECT_EQ(closed.error, Error::CutOff) << cut;
            continue;
        }
        EXPECT_TRUE(closed.ended) << cut;
        EXPECT_EQ(closed.framing, Framing::ToClose);
        // With the head whole, the body is exactly the bytes after it, so cut == head.size() ends
        // with an empty body.
        EXPECT_EQ(closed.body, bytes.mid(head.size(), cut - head.size()));
    }
}

TEST(ResponseParser, TheHeadKeepsItsFieldsInOrderAndJoinsFoldsAndRepeats) {
    // The fold line " \t two " is joined to its field as "one two": the whitespace around it is
    // dropped and a single space goes between the two parts.
    const Outcome outcome = parse({"HTTP/1.1 200 Fine Thanks\r\nContent-Type: audio/midi\r\nX-Long: one\r\n \t two \r\n"
                                   "Set: a\r\nset:b\r\nX-Empty:\r\nContent-Length: 0\r\n\r\n"},
                                  false);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.head.reason, "Fine Thanks");
    EXPECT_EQ(outcome.head.minorVersion, 1);
    // fields keeps each line as sent, with names in their own case and repeats kept apart. field()
    // below matches names regardless of case, joins repeats with ", ", gives "" for an empty value
    // and nullopt for an absent one.
    const QList<std::pair<QByteArray, QByteArray>> fields = {
        {"Content-Type", "audio/midi"}, {"X-Long", "one two"}, {"Set", "a"},
        {"set", "b"},                   {"X-Empty", ""},       {"Content-Length", "0"}};
    EXPECT_EQ(outcome.head.fields, fields);
    EXPECT_EQ(outcome.head.field("content-type"), "audio/midi");
    EXPECT_EQ(outcome.head.field("SET"), "a, b");
    EXPECT_EQ(outcome.head.field("x-empty"), "");
    EXPECT_EQ(outcome.head.field("Location"), std::nullopt);
}

// A broken answer fails where it breaks, whatever the pieces, and a close after it does not
// turn it into a cut-off.
TEST(ResponseParser, ABrokenAnswerFailsAndSaysHow) {
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char *what;
        QByteArray bytes;
        Error error;
    } cases[] = {
        {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", Error::Malformed},
        {"a status that starts with 0", "HTTP/1.1 099 OK\r\n\r\n", Error::Malformed},
        {"no space after the status", "HTTP/1.1 200OK\r\n\r\n", Error::Malformed},
        {"another protocol", "HTTP/2 200 OK\r\n\r\n", Error::Malformed},
        {"no protocol", "ICY 200 OK\r\n\r\n", Error::Malformed},
        {"a blank line first", "\r\n" + ok + "\r\n", Error::Malformed},
        {"a stray CR in a field", ok + "X-A: b\rc\r\n\r\n", Error::Malformed},
        {"a NUL in a field", ok + QByteArray("X-A: b\0c\r\n\r\n", 12), Error::Malformed},
        {"a space before the colon", ok + "Content-Length : 5\r\n\r\nhello", Error::Malformed},
        {"a line without a colon", ok + "Just text\r\n\r\n", Error::Malformed},
        {"a field without a name", ok + ": x\r\n\r\n", Error::Malformed},
        {"a fold before any field", ok + " folded\r\n\r\n", Error::Malformed},
        {"a length that is no number", ok + "Content-Length: 5x\r\n\r\n", Error::Malformed},
        {"a negative length", ok + "Content-Length: -1\r\n\r\n", Error::Malformed},
        {"an empty length", ok + "Content-Length:\r\n\r\n", Error::Malformed},
        {"a length past 63 bits", ok + "Content-Length: 9223372036854775808\r\n\r\n", Error::Malformed},
        {"two lengths in one field", ok + "Content-Length: 5, 6\r\n\r\nhello", Error::Malformed},
        {"two lengths in two fields", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", Error::Malformed},
        {"conflicting lengths beside chunked",
         ok + "Content-Length: 5\r\nContent-Length: 6\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", Error::Malformed},
        {"a switch of protocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", Error::Malformed},
        {"gzip", ok + "Transfer-Encoding: gzip\r\n\r\n", Error::Unsupported},
        {"gzip, then chunked", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", Error::Unsupported},
        {"chunked twice", ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", Error::Unsupported},
        {"a chunk size that is no number", chunked + "zz\r\n", Error::Malformed},
        {"an empty chunk size", chunked + "\r\n", Error::Malformed},
        {"a space before the size", chunked + " 5\r\nhello\r\n", Error::Malformed},
        {"text after the size", chunked + "5 x\r\nhello\r\n", Error::Malformed},
        {"an extension without a name", chunked + "5;\r\nhello\r\n", Error::Malformed},
        {"an unterminated quoted extension", chunked + "5;a=\"open\r\nhello\r\n", Error::Malformed},
        {"a size line ended by a bare LF", chunked + "5\nhello\r\n0\r\n\r\n", Error::Malformed},
        {"a size just past 63 bits", chunked + "8000000000000000\r\n", Error::Malformed},
        {"a size of 17 digits", chunked + "FFFFFFFFFFFFFFFFF\r\n", Error::Malformed},
        {"data longer than its size", chunked + "5\r\nhelloX\r\n0\r\n\r\n", Error::Malformed},
        // Read as a CRLF, the two bytes would leave a well-formed answer behind.
        {"two other bytes after the data", chunked + "5\r\nhelloXY3\r\nabc\r\n0\r\n\r\n", Error::Malformed},
        {"data shorter than its size", chunked + "6\r\nhello\r\n0\r\n\r\n", Error::Malformed},
        {"data ended by a bare LF", chunked + "5\r\nhello\n0\r\n\r\n", Error::Malformed},
        {"a malformed trailer", chunked + "0\r\nno colon here\r\n\r\n", Error::Malformed},
        {"a trailer ended by a bare LF", chunked + "0\r\nX: y\n\r\n", Error::Malformed},
        {"a head past its bound", ok + "X-Big: " + QByteArray(ResponseParser::kMaxHeadBytes, 'b') + "\r\n\r\n",
         Error::TooLarge},
        {"interim heads past the bound together", QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(3000) + ok,
         Error::TooLarge},
        {"a size line past its bound", chunked + "5;x=" + QByteArray(ResponseParser::kMaxChunkLineBytes, 'e') + "\r\n",
         Error::TooLarge},
        {"trailers past their bound", chunked + "0\r\n" + QByteArray("X-Trailer: 0123456789\r\n").repeated(3000) + "\r\n",
         Error::TooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // close is passed, yet parse closes only a run that is not final. An error the parser held
        // back until the close would therefore come out as CutOff instead of the expected kind.
        const Outcome whole = parse({c.bytes}, true);
        EXPECT_EQ(whole.error, c.error);
        EXPECT_FALSE(whole.ended);
        // The longer cases, such as the 3000 repeated interim heads, are fed whole only.
        if (c.bytes.size() < 2000) {
            EXPECT_EQ(parse(bytewise(c.bytes), true).error, c.error) << "fed byte by byte";
        }
    }
}

// The bound is on the bytes of the head, its line ends included.
TEST(ResponseParser, AHeadOfExactlyItsBoundIsRead) {
    const QByteArray start = "HTTP/1.1 200 OK\r\nX-Pad: ";
    const QByteArray end = "\r\nContent-Length: 0\r\n\r\n";
    // The padding is sized so that fits is exactly kMaxHeadBytes long, counting every CRLF and the
    // final blank line.
    const QByteArray fits = start + QByteArray(ResponseParser::kMaxHeadBytes - start.size() - end.size(), 'p') + end;
    EXPECT_TRUE(parse({fits}, false).ended);
    // One more 'p' inside the padding makes the head one byte longer than the bound.
    EXPECT_EQ(parse({fits.left(start.size()) + 'p' + fits.mid(start.size())}, false).error, Error::TooLarge);
}

// The body is handed out in place, never more than came.
TEST(ResponseParser, BodyBytesArePartsOfTheInput) {
    ResponseParser parser;
    const QByteArray bytes = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n12345";
    QByteArrayView input(bytes);
    ASSERT_EQ(parser.next(input).kind, Event::Head);
    // length() gives the declared Content-Length, 8, although only 5 body bytes have come.
    EXPECT_EQ(parser.length(), 8);
    const Event body = parser.next(input);
    ASSERT_EQ(body.kind, Event::Body);
    // The pointer comparison shows the 5 body bytes are a view into `bytes`, not a copy, so the
    // event's body is usable only while the caller's buffer lives.
    EXPECT_EQ(body.body.data(), bytes.constData() + bytes.size() - 5);
    EXPECT_EQ(body.body.size(), 5);
    // All input has been consumed and 3 body bytes are still owed, so the parser needs more.
    EXPECT_EQ(parser.next(input).kind, Event::NeedMore);
    // Closing now, 3 bytes short of the declared length, is a cut-off.
    EXPECT_EQ(parser.close().kind, Event::Failed);
    EXPECT_EQ(parser.error(), Error::CutOff);
    EXPECT_EQ(parser.next(input).kind, Event::Failed) << "a failure stays";
}

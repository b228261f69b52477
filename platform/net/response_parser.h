#pragma once

// Reads one HTTP/1.1 answer from the bytes of its connection, piece by piece as they come,
// and tells where its body ends, so that a body cut off is never taken for a whole one. No
// sockets and no event loop: the caller feeds bytes and acts on the events.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

namespace tremolark::net {

struct ResponseHead {
    int status = 0;
    int minorVersion = 1;  // HTTP/1.x
    QByteArray reason;
    // In the order they came; a folded line is joined to its field by a space.
    QList<std::pair<QByteArray, QByteArray>> fields;

    // The values of every field of this name (in any letter case), joined by ", ";
    // none when there is no such field.
    std::optional<QByteArray> field(QByteArrayView name) const;
};

class ResponseParser {
public:
    // The most bytes the heads of an answer take, interim answers and the final one together,
    // and likewise its trailers.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // The most a chunk's size line takes, extensions included.
    static constexpr qsizetype kMaxChunkLineBytes = 4096;

    enum class Framing {
        None,     // no body: HEAD, 204, 304
        Length,   // Content-Length: exactly that many bytes
        Chunked,  // ends with its zero chunk and the trailers' blank line
        ToClose,  // the body runs until the connection closes: the one form nothing can check
    };

    enum class Error {
        None,
        Malformed,    // the head, a chunk line or the trailers break the syntax
        TooLarge,     // the heads, the trailers or a chunk line ran past their bound
        Unsupported,  // a transfer coding other than chunked alone
        CutOff,       // the connection closed before the answer was complete
    };

    struct Event {
        enum Kind {
            NeedMore,  // all the input was taken and nothing came of it yet
            Head,      // the final head is complete (see head()); interim 1xx heads are skipped
            Body,      // `body` holds the next bytes of the body, a part of the input
            End,       // the answer is complete; bytes beyond it are not taken
            Failed,    // see error()
        };
        Kind kind = NeedMore;
        QByteArrayView body;
    };

    // `bodiless`: the answer is to a HEAD request and has no body whatever its head says.
    explicit ResponseParser(bool bodiless = false) : m_bodiless(bodiless) {}

    // Takes bytes from the front of `input` up to the next event and gives that event.
    // Call it again until it needs more: End may follow a head without further input.
    // Once the answer has ended or failed, it gives that again and takes nothing.
    Event next(QByteArrayView &input);
    // The connection closed: End when the body runs to the close, CutOff otherwise.
    Event close();

    const ResponseHead &head() const { return m_head; }
    Framing framing() const { return m_framing; }
    // What Content-Length declares, once the head is in and that frames the body.
    std::optional<qint64> length() const { return m_framing == Framing::Length ? m_length : std::nullopt; }
    Error error() const { return m_error; }
    // What broke, in a few words, once it failed.
    const char *errorDetail() const { return m_detail; }

private:
    enum class State {
        StatusLine,
        FieldLines,
        Body,           // Length or ToClose
        ChunkSizeLine,
        ChunkData,
        ChunkDataEnd,   // the CRLF after a chunk's data
        TrailerLines,
        Done,
        Failed,
    };
    enum class LineEnd { Lenient, Strict };  // Lenient: a bare LF ends a line too
    enum class Line { Partial, Whole, TooLong };

    Event fail(Error error, const char *detail);
    // Moves bytes up to the next LF from `input` into m_line, each taken from `budget`.
    Line takeLine(QByteArrayView &input, qsizetype &budget);
    // m_line without its line end; nullopt when it ends wrongly or holds a stray CR or NUL.
    std::optional<QByteArrayView> lineContent(LineEnd end) const;
    // A whole line of the present state, its line end gone.
    std::optional<Event> readLine(QByteArrayView line);
    std::optional<Event> statusLine(QByteArrayView line);
    std::optional<Event> fieldLine(QByteArrayView line);
    std::optional<Event> endOfHead();
    std::optional<Event> chunkSizeLine(QByteArrayView line);
    std::optional<Event> trailerLine(QByteArrayView line);

    bool m_bodiless;
    State m_state = State::StatusLine;
    ResponseHead m_head;
    Framing m_framing = Framing::None;
    Error m_error = Error::None;
    const char *m_detail = "";
    QByteArray m_line;
    qsizetype m_headBudget = kMaxHeadBytes;  // left for every head so far
    qsizetype m_trailerBudget = kMaxHeadBytes;
    qsizetype m_chunkLineBudget = kMaxChunkLineBytes;  // left for this size line
    std::optional<qint64> m_length;
    qint64 m_remaining = 0;  // of the body (Length) or of the chunk
    int m_chunkEndSeen = 0;  // bytes of the CRLF after a chunk's data
};

}  // namespace tremolark::net

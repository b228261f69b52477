// Our reader of HTTP answers. Whatever the bytes and however they are split into pieces, it
// reports the same: the same head, the same body bytes, the same end or failure, and as many
// bytes taken. Body bytes are parts of the input it was given, never more than it took; a
// body framed by a length that ends has exactly that length; an answer that ended or failed
// stays so and takes nothing more.
//
// Input: a byte of options (1: the answer to a HEAD request, 2: the connection closes after
// the bytes), a byte for how many cuts (up to 7), two bytes for each cut, then the bytes of
// the connection.

#include "fuzz_support.h"

#include "net/response_parser.h"

#include <algorithm>

namespace {

using tremolark::fuzz::expect;
using tremolark::net::ResponseHead;
using tremolark::net::ResponseParser;
using Event = ResponseParser::Event;

struct Trace {
    int heads = 0;
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> fields;
    ResponseParser::Framing framing = ResponseParser::Framing::None;
    QByteArray body;
    Event::Kind last = Event::NeedMore;  // End, Failed, or NeedMore when neither came
    ResponseParser::Error error = ResponseParser::Error::None;
    qsizetype taken = 0;

    bool operator==(const Trace &) const = default;
};

bool within(QByteArrayView part, QByteArrayView whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void record(Trace &trace, const ResponseParser &parser, const Event &event) {
    trace.last = event.kind;
    trace.error = parser.error();
    expect((event.kind == Event::Failed) == (parser.error() != ResponseParser::Error::None),
           "a failure without its error, or an error without the failure");
    if (event.kind == Event::End && parser.framing() == ResponseParser::Framing::Length)
        expect(parser.length() && trace.body.size() == *parser.length(), "a framed body of another length ended");
    if (event.kind == Event::End && parser.framing() == ResponseParser::Framing::None)
        expect(trace.body.isEmpty(), "a body where the answer has none");
}

// Feeds the bytes in pieces cut at `cuts` (ascending), then closes when `close`.
Trace run(const QByteArray &wire, const QList<qsizetype> &cuts, bool bodiless, bool close) {
    ResponseParser parser(bodiless);
    Trace trace;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= cuts.size() && trace.last == Event::NeedMore; ++i) {
        const qsizetype end = i < cuts.size() ? cuts[i] : wire.size();
        const QByteArrayView piece(wire.constData() + start, end - start);
        start = end;
        QByteArrayView input = piece;
        while (trace.last == Event::NeedMore) {
            const QByteArrayView before = input;
            const Event event = parser.next(input);
            expect(within(input, before) && input.data() + input.size() == before.data() + before.size(),
                   "the input left is not the tail of the input given");
            trace.taken += before.size() - input.size();
            if (event.kind == Event::NeedMore) {
                expect(input.isEmpty(), "more is needed while input is left");
                break;
            }
            switch (event.kind) {
            case Event::Head:
                ++trace.heads;
                expect(trace.heads == 1, "a second final head");
                trace.status = parser.head().status;
                expect(trace.status >= 200 && trace.status <= 999, "a final head with an interim status");
                trace.fields = parser.head().fields;
                trace.framing = parser.framing();
                break;
            case Event::Body:
                expect(trace.heads == 1, "a body before the head");
                expect(!event.body.isEmpty(), "an empty body event");
                expect(within(event.body, QByteArrayView(before.data(), before.size() - input.size())),
                       "body bytes outside what was taken");
                trace.body += event.body;
                break;
            default:
                record(trace, parser, event);
                // It stays so, and takes nothing more.
                QByteArrayView again = input;
                expect(parser.next(again).kind == event.kind && again.size() == input.size(), "an end that did not stay");
                expect(parser.close().kind == event.kind, "a close changed an end");
                break;
            }
        }
    }
    if (close && trace.last == Event::NeedMore) {
        const Event event = parser.close();
        expect(event.kind == Event::End || event.kind == Event::Failed, "a close left the answer open");
        record(trace, parser, event);
    }
    expect(trace.body.size() <= trace.taken && trace.taken <= wire.size(), "more body than bytes taken");
    return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tremolark::fuzz::InputReader input(data, size);
    const std::uint8_t options = input.byte();
    const bool bodiless = options & 1;
    const bool close = options & 2;
    const int cutCount = input.byte() % 8;
    QList<int> cutSeeds;
    for (int i = 0; i < cutCount; ++i)
        cutSeeds.append(input.byte() << 8 | input.byte());
    const QByteArray wire = input.rest();

    QList<qsizetype> cuts;
    for (const int seed : cutSeeds)
        cuts.append(seed % (wire.size() + 1));
    std::sort(cuts.begin(), cuts.end());

    const Trace whole = run(wire, {}, bodiless, close);
    expect(run(wire, cuts, bodiless, close) == whole, "cut into pieces, the bytes read otherwise");
    if (wire.size() <= 2048) {
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < wire.size(); ++i)
            everyByte.append(i);
        expect(run(wire, everyByte, bodiless, close) == whole, "byte by byte, the bytes read otherwise");
    }
    return 0;
}

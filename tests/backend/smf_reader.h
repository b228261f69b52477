/*
 * Reads a Standard MIDI File as bytes and returns its header values and, per track, the program
 * changes, note counts and total ticks, or nothing for any malformed file. A running position
 * moves through the bytes. Each chunk's bounds come from its declared length, and events are read
 * only inside the current track's bounds. The MThd chunk must come first, then exactly the
 * declared number of MTrk chunks, with no bytes after them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A strict reader of Standard MIDI Files for tests: every chunk length, delta time and event
// must add up, and every track must end with its end-of-track event. A file that breaks any
// of that reads as none.
struct SmfTrack {
    std::vector<int> programs;  // program changes, in order
    int noteOns = 0;            // with a velocity above 0
    int noteOffs = 0;           // including note-ons with velocity 0
    std::uint64_t lengthTicks = 0;
};

struct Smf {
    int format = 0;
    int division = 0;
    std::vector<SmfTrack> tracks;
};

// `take` reads 1 to 4 big-endian bytes and advances `at` only when all are there. `chunk` checks
// the four-letter type and that the declared length fits, and returns the body's start and end.
inline std::optional<Smf> readSmf(const std::string &bytes) {
    std::size_t at = 0;
    const auto take = [&](std::size_t count) -> std::optional<std::uint32_t> {
        if (count > 4 || at + count > bytes.size())
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at++]);
        return value;
    };
    const auto chunk = [&](const char *type) -> std::optional<std::pair<std::size_t, std::size_t>> {
        if (at + 8 > bytes.size() || bytes.compare(at, 4, type) != 0)
            return std::nullopt;
        at += 4;
        // Safe to dereference: the check above ensures at least 8 bytes from the chunk start.
        const std::uint32_t length = *take(4);
        if (at + length > bytes.size())
            return std::nullopt;
        return std::pair{at, at + length};
    };

    Smf smf;
    const auto header = chunk("MThd");
    // The header body must be exactly 6 bytes, which is what makes the three 2-byte reads below
    // safe to dereference.
    if (!header || header->second - header->first != 6)
        return std::nullopt;
    smf.format = static_cast<int>(*take(2));
    const std::uint32_t trackCount = *take(2);
    smf.division = static_cast<int>(*take(2));
    if (smf.format > 2 || trackCount == 0 || smf.division == 0)
        return std::nullopt;

    for (std::uint32_t t = 0; t < trackCount; ++t) {
        const auto range = chunk("MTrk");
        if (!range)
            return std::nullopt;
        const std::size_t end = range->second;
        // A variable-length number of at most 4 bytes inside the track. Each byte adds 7 bits
        // while its top bit is set; for example 0x81 0x00 gives 1 << 7 | 0 = 128. A fifth byte or
        // the track's end gives nothing.
        const auto variable = [&]() -> std::optional<std::uint32_t> {
            std::uint32_t value = 0;
            for (int i = 0; i < 4 && at < end; ++i) {
                const auto byte = static_cast<unsigned char>(bytes[at++]);
                value = value << 7 | (byte & 0x7F);
                if (!(byte & 0x80))
                    return value;
            }
            return std::nullopt;
        };
        SmfTrack track;
        bool ended = false;
        int running = 0;
        while (at < end && !ended) {
            const auto delta = variable();
            if (!delta || at >= end)
                return std::nullopt;
            track.lengthTicks += *delta;
            // A byte below 0x80 is data, so the event reuses the previous channel status (running
            // status); with no previous status, the track is malformed.
            int status = static_cast<unsigned char>(bytes[at]);
            if (status & 0x80)
                ++at;
            else if (running)
                status = running;
            else
                return std::nullopt;
            // Meta event: a type byte, then a length and that many bytes that are skipped. The
            // end-of-track type ends the loop, so any bytes left before the chunk end fail the
            // check after the loop.
            if (status == 0xFF) {
                if (at >= end)
                    return std::nullopt;
                const int type = static_cast<unsigned char>(bytes[at++]);
                const auto length = variable();
                if (!length || at + *length > end)
                    return std::nullopt;
                at += *length;
                ended = type == 0x2F;
            } else if (status == 0xF0 || status == 0xF7) {
                const auto length = variable();
                if (!length || at + *length > end)
                    return std::nullopt;
                at += *length;
            } else {
                running = status;
                const int kind = status & 0xF0;
                // Program change and channel pressure have one data byte; every other channel
                // message has two. Data bytes must stay below 0x80.
                const std::size_t dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                if (at + dataBytes > end)
                    return std::nullopt;
                const int first = static_cast<unsigned char>(bytes[at]);
                const int second = dataBytes == 2 ? static_cast<unsigned char>(bytes[at + 1]) : 0;
                if (first > 0x7F || second > 0x7F)
                    return std::nullopt;
                at += dataBytes;
                // A note-on with velocity 0 counts as a note-off, as SmfTrack states.
                if (kind == 0xC0)
                    track.programs.push_back(first);
                else if (kind == 0x90 && second > 0)
                    ++track.noteOns;
                else if (kind == 0x80 || kind == 0x90)
                    ++track.noteOffs;
            }
        }
        if (!ended || at != end)
            return std::nullopt;
        smf.tracks.push_back(track);
    }
    // Trailing bytes after the last declared track also make the file unreadable.
    if (at != bytes.size())
        return std::nullopt;
    return smf;
}

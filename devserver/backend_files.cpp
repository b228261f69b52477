/*
 * Builds each job's generated files from scratch: a seeded melody and a fixed bass line written as
 * a three-track Standard MIDI File, a greyscale PNG piano roll of the same notes, and a text
 * summary. The seed hashes the job id with the composer and instrumentation, so a given job and
 * its choices always yield the same bytes. Recording describes a WAV file of a requested size, at
 * least its 44-byte header, without holding it in memory; it hands out the header and then slices
 * of one cached tone block by offset.
 */
#include "devserver/backend_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <sstream>
#include <tuple>

namespace devserver::backend_files {
namespace {

constexpr std::uint32_t kEighth = kTicksPerQuarter / 2;
constexpr std::uint32_t kBar = kTicksPerQuarter * 4;
constexpr int kBars = 4;
constexpr std::array<int, 7> kMajorScale = {0, 2, 4, 5, 7, 9, 11};

// Small, fast and good enough to vary a melody; the same seed gives the same piece.
class Random {
public:
    // A xorshift state must not be zero, or it would stay zero forever, so a zero seed is replaced
    // with a fixed nonzero one.
    explicit Random(std::uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    std::uint64_t next() {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    // Uses a plain modulo, giving values from 0 to bound-1; bound must be positive.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t m_state;
};

std::uint64_t fnv1a(const std::string &text) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// Degrees count up the C major scale from middle C (60); for example, degree 9 gives 60 + 12 + 4 =
// 76.
int pitchOfDegree(int degree) { return 60 + 12 * (degree / 7) + kMajorScale[static_cast<std::size_t>(degree % 7)]; }

void putBigEndian(std::string &out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Writes 7-bit groups with the most significant group first, setting the high bit on all groups
// but the last. For example, 200 becomes 0x81 0x48. A 32-bit value needs at most five groups.
void putVariableLength(std::string &out, std::uint32_t value) {
    std::array<char, 5> groups{};
    int count = 0;
    do {
        groups[static_cast<std::size_t>(count++)] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count-- > 0)
        out.push_back(static_cast<char>(groups[static_cast<std::size_t>(count)] | (count > 0 ? 0x80 : 0x00)));
}

// Meta events here always carry delta time 0, so they sit at the tick of the preceding event.
void putMeta(std::string &track, std::uint8_t type, const std::string &data) {
    putVariableLength(track, 0);
    track.push_back(static_cast<char>(0xFF));
    track.push_back(static_cast<char>(type));
    putVariableLength(track, static_cast<std::uint32_t>(data.size()));
    track += data;
}

std::string chunk(const char *type, const std::string &data) {
    std::string out(type, 4);
    putBigEndian(out, static_cast<std::uint32_t>(data.size()), 4);
    return out + data;
}

std::string endOfTrack(std::string track) {
    putVariableLength(track, 0);
    track += std::string("\xFF\x2F\x00", 3);
    return chunk("MTrk", track);
}

std::string noteTrack(const std::string &name, int channel, int program, const std::vector<Note> &notes) {
    std::string track;
    putMeta(track, 0x03, name);
    putVariableLength(track, 0);
    // The program change comes at tick 0, before any note, so the channel's instrument is set
    // first.
    track.push_back(static_cast<char>(0xC0 | channel));
    track.push_back(static_cast<char>(program));

    // (tick, note-off first, status, key, velocity)
    std::vector<std::tuple<std::uint32_t, int, int, int, int>> events;
    for (const Note &note : notes) {
        events.emplace_back(note.start, 1, 0x90 | channel, note.pitch, 80);
        events.emplace_back(note.start + note.length, 0, 0x80 | channel, note.pitch, 64);
    }
    // The sort is by tick, then note-off (0) before note-on (1), so a note ending where the next
    // begins is released first. stable_sort keeps the input order for equal ties.
    std::stable_sort(events.begin(), events.end(), [](const auto &a, const auto &b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    std::uint32_t now = 0;
    for (const auto &[tick, order, status, key, velocity] : events) {
        // Events are written as deltas from the previous event's tick; the sort guarantees that
        // tick is never less than now.
        putVariableLength(track, tick - now);
        now = tick;
        track.push_back(static_cast<char>(status));
        track.push_back(static_cast<char>(key));
        track.push_back(static_cast<char>(velocity));
    }
    return endOfTrack(track);
}

std::uint32_t crc32(const std::string &data) {
    // The lookup table is built once on first use and then shared by every call.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char byte : data)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::string &data) {
    std::uint32_t a = 1, b = 0;
    for (const unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A zlib stream of stored (uncompressed) deflate blocks: valid, and small enough here.
std::string zlibStored(const std::string &data) {
    // Emits at least one block, so empty data still produces a final empty block. Each block holds
    // at most 65535 bytes, followed by its LEN and the ones' complement of LEN, both
    // little-endian.
    std::string out("\x78\x01", 2);
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - offset, 65535);
        const bool last = offset + length == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(length & 0xFF));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(~length & 0xFF));
        out.push_back(static_cast<char>((~length >> 8) & 0xFF));
        out.append(data, offset, length);
        offset += length;
    } while (offset < data.size());
    // The zlib trailer stores the Adler-32 of the uncompressed data, big-endian.
    putBigEndian(out, adler32(data), 4);
    return out;
}

// The CRC covers the type and the data but not the length field.
std::string pngChunk(const char *type, const std::string &data) {
    std::string out;
    putBigEndian(out, static_cast<std::uint32_t>(data.size()), 4);
    const std::string body = std::string(type, 4) + data;
    out += body;
    putBigEndian(out, crc32(body), 4);
    return out;
}

// Lowercases letters and digits and collapses any run of other characters into one underscore,
// with none at either end. For example, "Vocal-Orchestral" gives "vocal_orchestral", and a text
// with no letters or digits gives "piece".
std::string slug(const std::string &text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c))
            out.push_back(static_cast<char>(std::tolower(c)));
        else if (!out.empty() && out.back() != '_')
            out.push_back('_');
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out.empty() ? "piece" : out;
}

std::string noteName(int pitch) {
    static const char *names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Octaves are numbered so that 60 is "C4"; for example, 61 gives "C#4".
    return names[pitch % 12] + std::to_string(pitch / 12 - 1);
}

}  // namespace

Voicing voicingFor(const std::string &instrumentation) {
    // General MIDI: 0 piano, 40 violin, 42 cello, 48 strings, 52 choir, 53 voice, 73 flute.
    if (instrumentation == "Keyboard")
        return {0, 0};
    if (instrumentation == "Chamber")
        return {40, 42};
    if (instrumentation == "Orchestral")
        return {73, 48};
    if (instrumentation == "Choral")
        return {52, 52};
    if (instrumentation == "Art Song")
        return {53, 0};
    if (instrumentation == "Vocal-Orchestral")
        return {52, 48};
    // Any instrumentation not listed falls back to piano on both tracks.
    return {0, 0};
}

int tempoFor(const std::string &period) {
    if (period == "Baroque")
        return 100;
    if (period == "Romantic")
        return 76;
    return 120;
}

std::vector<Note> composeMelody(std::uint64_t seed, double temperature) {
    // Rhythms of one bar, in eighths.
    static const std::vector<std::vector<int>> rhythms = {
        {2, 2, 2, 2}, {2, 1, 1, 2, 2}, {4, 2, 2}, {1, 1, 1, 1, 2, 2}, {3, 1, 2, 2}};
    Random random(seed);
    // A higher temperature allows wider leaps: 0.1 gives a maximum step of 1, 1.0 gives 1 +
    // lround(1.5) = 3, and 2.0 gives 4.
    const int maxStep = std::clamp(1 + static_cast<int>(std::lround(temperature * 1.5)), 1, 4);
    std::vector<Note> melody;
    int degree = 0;
    std::uint32_t tick = 0;
    // Every rhythm adds up to eight eighths, so each of the first three bars fills exactly one
    // bar.
    for (int bar = 0; bar < kBars - 1; ++bar) {
        for (const int eighths : rhythms[static_cast<std::size_t>(random.below(static_cast<int>(rhythms.size())))]) {
            const std::uint32_t length = static_cast<std::uint32_t>(eighths) * kEighth;
            // Each note is shortened by a sixty-fourth so that consecutive notes are re-struck
            // rather than tied.
            melody.push_back({pitchOfDegree(degree), tick, length - kEighth / 8});
            tick += length;
            int step = random.below(2 * maxStep + 1) - maxStep;
            if (step == 0)
                step = degree < 4 ? 1 : -1;
            // Bounce off the ends of the range rather than sticking to them.
            degree += step;
            // Degrees stay within 0 to 11: for example, -2 reflects to 2 and 13 reflects to 9.
            if (degree < 0)
                degree = -degree;
            if (degree > 11)
                degree = 22 - degree;
        }
    }
    // The last bar comes home: a step, then the tonic held.
    const int tonic = degree >= 4 ? 7 : 0;
    melody.push_back({pitchOfDegree(tonic + 1), tick, 2 * kEighth - kEighth / 8});
    melody.push_back({pitchOfDegree(tonic), tick + 2 * kEighth, 6 * kEighth});
    return melody;
}

std::vector<Note> composeAccompaniment() {
    static constexpr std::array<int, kBars> roots = {48, 53, 55, 48};
    std::vector<Note> notes;
    for (std::size_t bar = 0; bar < roots.size(); ++bar)
        notes.push_back({roots[bar], static_cast<std::uint32_t>(bar) * kBar, kBar - kEighth / 8});
    return notes;
}

std::string standardMidiFile(const std::vector<Note> &melody, const std::vector<Note> &accompaniment,
                             const Voicing &voicing, int beatsPerMinute, const std::string &title) {
    std::string header;
    // There are three tracks: tempo, melody and accompaniment. The time base is ticks per quarter
    // note.
    putBigEndian(header, 1, 2);  // format 1: simultaneous tracks
    putBigEndian(header, 3, 2);
    putBigEndian(header, kTicksPerQuarter, 2);

    std::string tempoTrack;
    putMeta(tempoTrack, 0x03, title);
    std::string tempo;
    // The tempo meta value is microseconds per quarter, in three bytes; for example, 120 bpm gives
    // 500000.
    putBigEndian(tempo, static_cast<std::uint32_t>(60000000 / beatsPerMinute), 3);
    putMeta(tempoTrack, 0x51, tempo);
    putMeta(tempoTrack, 0x58, std::string("\x04\x02\x18\x08", 4));  // 4/4
    putMeta(tempoTrack, 0x59, std::string("\x00\x00", 2));          // C major

    return chunk("MThd", header) + endOfTrack(tempoTrack) + noteTrack("Melody", 0, voicing.melodyProgram, melody) +
           noteTrack("Accompaniment", 1, voicing.accompanimentProgram, accompaniment);
}

std::string pianoRollPng(const std::vector<Note> &notes) {
    constexpr int pixelsPerQuarter = 8;
    // The image is 4 bars × 4 quarters × 8 pixels, or 128 pixels wide, and 48 pitches × 2 rows, or
    // 96 rows high, with the highest pitch at the top.
    constexpr int width = kBars * 4 * pixelsPerQuarter;
    constexpr int lowest = 36, highest = 84;  // C2 .. C6
    constexpr int height = (highest - lowest) * 2;
    std::vector<std::string> rows(height, std::string(width, static_cast<char>(0xF4)));
    // A darker line sits under each C; for example, pitch 60 shades row (83 - 60) * 2 + 1 = 47.
    for (int pitch = lowest; pitch < highest; pitch += 12)
        rows[static_cast<std::size_t>((highest - 1 - pitch) * 2 + 1)].assign(width, static_cast<char>(0xD8));
    // A darker column marks the start of each bar, every 32 pixels.
    for (int x = 0; x < width; x += 4 * pixelsPerQuarter)
        for (std::string &row : rows)
            row[static_cast<std::size_t>(x)] = static_cast<char>(0xC0);
    for (const Note &note : notes) {
        // Notes outside the drawn range are skipped instead of clipped; the end of a note is
        // clipped to the width.
        if (note.pitch < lowest || note.pitch >= highest)
            continue;
        const int y = (highest - 1 - note.pitch) * 2;
        const int x0 = static_cast<int>(note.start * pixelsPerQuarter / kTicksPerQuarter);
        const int x1 = std::min(width, static_cast<int>((note.start + note.length) * pixelsPerQuarter / kTicksPerQuarter));
        for (int x = x0; x < x1; ++x)
            for (int dy = 0; dy < 2; ++dy)
                rows[static_cast<std::size_t>(y + dy)][static_cast<std::size_t>(x)] = static_cast<char>(0x30);
    }

    std::string raw;
    for (const std::string &row : rows)
        raw += '\0' + row;  // filter type 0 per scanline
    std::string header;
    putBigEndian(header, width, 4);
    putBigEndian(header, height, 4);
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlibStored(raw)) +
           pngChunk("IEND", {});
}

std::vector<File> makeJobFiles(const Choices &choices, const std::string &jobId) {
    // Hashing the job id makes each job's melody different, while the same id and choices always
    // give the same melody.
    const std::vector<Note> melody =
        composeMelody(fnv1a(jobId + '\n' + choices.composer + '\n' + choices.instrumentation), choices.temperature);
    const std::vector<Note> accompaniment = composeAccompaniment();
    const Voicing voicing = voicingFor(choices.instrumentation);
    const int bpm = tempoFor(choices.period);
    // Only the part of the composer before the first comma goes into the filename; a name with no
    // comma is used whole.
    const std::string family = choices.composer.substr(0, choices.composer.find(','));
    const std::string base = slug(family) + "_" + slug(choices.instrumentation);
    const std::string title = "In the style of " + choices.composer + " (" + choices.instrumentation + ")";

    std::vector<Note> all = melody;
    all.insert(all.end(), accompaniment.begin(), accompaniment.end());

    std::ostringstream text;
    text << "Tremolark piece\n"
         << "Job: " << jobId << "\n"
         << "Period: " << choices.period << "\n"
         << "Composer: " << choices.composer << "\n"
         << "Instrumentation: " << choices.instrumentation << "\n"
         << "Temperature: " << choices.temperature << ", top-k: " << choices.topK << ", top-p: " << choices.topP << "\n"
         << "Tempo: " << bpm << " bpm, 4/4, C major, " << kBars << " bars\n"
         << "Melody:";
    for (const Note &note : melody)
        text << ' ' << noteName(note.pitch);
    text << "\n";

    // The MIDI file must stay first, because generateMusic derives the recording's name from it.
    return {
        {base + ".mid", "MIDI", "audio", "audio/midi", standardMidiFile(melody, accompaniment, voicing, bpm, title)},
        {base + "_preview.png", "PNG", "image", "image/png", pianoRollPng(all)},
        {base + "_notes.txt", "Text", "document", "text/plain; charset=utf-8", text.str()},
    };
}

namespace {

constexpr std::uint32_t kSampleRate = 44100;
// The tone is 196 samples long at 44.1 kHz, which gives its 225 Hz pitch.
constexpr std::uint32_t kToneSamples = 196;  // one period of a 225 Hz tone
constexpr std::size_t kWavHeaderBytes = 44;

void putLittleEndian(std::string &out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Whole periods of the tone, about 64 KiB of them: every piece of the data is a run of these.
const std::string &toneBlock() {
    static const std::string block = [] {
        std::string period;
        for (std::uint32_t i = 0; i < kToneSamples; ++i) {
            const double sample = 0.3 * std::sin(2.0 * 3.14159265358979323846 * i / kToneSamples);
            // Samples are 16-bit signed little-endian at 0.3 of full scale.
            putLittleEndian(period, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(sample * 32767))), 2);
        }
        std::string block;
        // The block is filled only with whole periods (392 bytes each, 167 of them), so wrapping
        // around the block keeps the waveform continuous.
        while (block.size() + period.size() <= 64 * 1024)
            block += period;
        return block;
    }();
    return block;
}

}  // namespace

// Sizes below the header are raised to 44, giving a header with no data.
Recording::Recording(std::uint64_t size) : m_size(std::max<std::uint64_t>(size, kWavHeaderBytes)) {
    const std::uint64_t data = m_size - kWavHeaderBytes;
    m_header = "RIFF";
    // The RIFF and data size fields are 32 bits wide, so sizes beyond them are clamped; the
    // streamed length still follows m_size.
    putLittleEndian(m_header, std::min<std::uint64_t>(m_size - 8, 0xFFFFFFFFu), 4);
    m_header += "WAVEfmt ";
    putLittleEndian(m_header, 16, 4);  // the format chunk's size
    putLittleEndian(m_header, 1, 2);   // PCM
    putLittleEndian(m_header, 1, 2);   // mono
    putLittleEndian(m_header, kSampleRate, 4);
    putLittleEndian(m_header, kSampleRate * 2, 4);  // bytes per second
    putLittleEndian(m_header, 2, 2);                // bytes per frame
    putLittleEndian(m_header, 16, 2);               // bits per sample
    m_header += "data";
    putLittleEndian(m_header, std::min<std::uint64_t>(data, 0xFFFFFFFFu), 4);
}

std::string_view Recording::piece(std::uint64_t offset) const {
    // Past the end, the piece is empty.
    if (offset >= m_size)
        return {};
    if (offset < kWavHeaderBytes)
        return std::string_view(m_header).substr(offset);
    const std::string &block = toneBlock();
    const std::uint64_t at = (offset - kWavHeaderBytes) % block.size();
    // A piece never crosses the end of the block or of the recording, so callers must keep asking
    // at later offsets.
    const std::uint64_t length = std::min<std::uint64_t>(block.size() - at, m_size - offset);
    return std::string_view(block).substr(at, length);
}

}  // namespace devserver::backend_files

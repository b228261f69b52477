#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The result files of a stand-in job: a short piece as a Standard MIDI File, a piano-roll
// preview as a PNG and a text document describing it. Made in memory, deterministic for a
// given job.
namespace devserver::backend_files {

struct Choices {
    std::string period;
    std::string composer;
    std::string instrumentation;
    double temperature = 1.0;
    int topK = 50;
    double topP = 0.95;
};

struct File {
    std::string filename;
    std::string type;      // the label the client shows
    std::string category;  // "audio", "image", "document"
    std::string contentType;
    std::string bytes;
};

struct Note {
    int pitch = 60;            // MIDI key number
    std::uint32_t start = 0;   // in ticks
    std::uint32_t length = 0;  // in ticks
};

// General MIDI programs (0-based) of the melody and the accompaniment.
struct Voicing {
    int melodyProgram = 0;
    int accompanimentProgram = 0;
};

inline constexpr std::uint16_t kTicksPerQuarter = 480;

Voicing voicingFor(const std::string &instrumentation);
int tempoFor(const std::string &period);  // beats per minute

// A four-bar melody in C major; the seed picks the contour, the temperature how far it leaps.
std::vector<Note> composeMelody(std::uint64_t seed, double temperature);
// One root per bar under the melody: I, IV, V, I.
std::vector<Note> composeAccompaniment();

// Format 1: a tempo track, then the melody and the accompaniment, each with its program.
std::string standardMidiFile(const std::vector<Note> &melody, const std::vector<Note> &accompaniment,
                             const Voicing &voicing, int beatsPerMinute, const std::string &title);
// An 8-bit grey piano roll of the notes.
std::string pianoRollPng(const std::vector<Note> &notes);

// The job's three files, named after the composer and the instrumentation.
std::vector<File> makeJobFiles(const Choices &choices, const std::string &jobId);

// A long recording of a job: a steady tone as 16-bit mono PCM at 44.1 kHz in a WAV file of
// exactly size() bytes (44 at the least, its header). Made piece by piece as it is sent, so
// that a file of any size costs the stand-in no more memory than a small one.
class Recording {
public:
    explicit Recording(std::uint64_t size);

    std::uint64_t size() const { return m_size; }
    // The bytes from `offset` on, up to the end of the piece that holds it (at most 64 KiB);
    // empty at and past the end.
    std::string_view piece(std::uint64_t offset) const;

private:
    std::uint64_t m_size;
    std::string m_header;
};

}  // namespace devserver::backend_files

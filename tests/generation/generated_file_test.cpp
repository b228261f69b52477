/*
 * Checks GeneratedFile, the record of one listed output file: its accessors return what the
 * constructor got, and localPath stays empty until setLocalPath records where the file was saved.
 */
#include "providers/generated_file.h"

#include <gtest/gtest.h>

#include <limits>

using tremolark::GeneratedFile;

// Sizes under 1024 print as bytes and sizes under 1048576 as KB; halves round up, so 1280 / 1024 =
// 1.25 gives "1.3KB" while 1075 / 1024 ≈ 1.0498 gives "1.0KB".
TEST(GeneratedFile, DisplaySizeUsesOneDecimalWithHalvesRoundedUp) {
    const struct {
        qint64 size;
        const char *text;
    } cases[] = {
        {0, "0B"},
        {-5, "-5B"},
        {1023, "1023B"},
        {1024, "1.0KB"},
        {1075, "1.0KB"},  // 1.0498…
        {1076, "1.1KB"},  // 1.0507…
        {1280, "1.3KB"},  // exactly 1.25
        {1536, "1.5KB"},
        {1048575, "1024.0KB"},
        {1048576, "1.0MB"},
        {1572864, "1.5MB"},
        {1310720, "1.3MB"},  // exactly 1.25
        {std::numeric_limits<qint64>::max(), "8796093022208.0MB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GeneratedFile("f", "t", "c", c.size, "p").displaySize(), c.text) << c.size;
}

TEST(GeneratedFile, KeepsWhatTheBackendGaveAndLearnsWhereItWasSaved) {
    GeneratedFile file("a b.mid", "MIDI", "audio", 42, "jobs/j/a b.mid");
    EXPECT_EQ(file.filename(), "a b.mid");
    EXPECT_EQ(file.type(), "MIDI");
    EXPECT_EQ(file.category(), "audio");
    EXPECT_EQ(file.size(), 42);
    EXPECT_EQ(file.path(), "jobs/j/a b.mid");
    EXPECT_EQ(file.localPath(), std::nullopt);
    file.setLocalPath("/tmp/a b.mid");
    EXPECT_EQ(file.localPath(), "/tmp/a b.mid");
}

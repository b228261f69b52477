/*
 * Pins the exact texts users see while music is generated: MusicGenerationProviderPeer::progress
 * maps a status and elapsed time to a progress line, and errorText maps a failure message to an
 * explanation. Both are checked against tables of expected strings, with each mismatch reported
 * together with its input.
 */
#include "generation_fixture.h"

#include <gtest/gtest.h>

using tremolark::MusicGenerationProviderPeer;

// Status matches in any letter case ("in_queue", "In_Progress", "completed"). The rows fit four
// texts per phase chosen by elapsed modulo 4, with negatives wrapping upward: in the queue 0, 5, 6
// and 7 give slots 0 to 3 and -1 gives 7's text; in progress -4 takes slot 0, the group changes
// between 29 and 30 and again between 59 and 60, and 1499 (4·374+3) takes the last slot of the
// third group. An unknown or empty status gets one fixed text.
TEST(CatTexts, ProgressFollowsStatusElapsedTimeAndItsRotation) {
    const struct {
        const char *status;
        qint64 elapsed;
        const char *text;
    } cases[] = {
        {"IN_QUEUE", 0, "🐱 Cats are lining up with their sheet music..."},
        {"in_queue", 5, "😺 Musical kitties are waiting for their turn..."},
        {"IN_QUEUE", 6, "🎵 Cat choir is warming up their tiny voices..."},
        {"IN_QUEUE", 7, "😸 Orchestra cats are finding their seats..."},
        {"IN_QUEUE", -1, "😸 Orchestra cats are finding their seats..."},
        {"IN_PROGRESS", -4, "🎼 Cats are composing a masterpiece..."},
        {"IN_PROGRESS", 29, "😻 Musical genius cats at work!"},
        {"IN_PROGRESS", 26, "🐾 Tiny paws dancing on piano keys..."},
        {"IN_PROGRESS", 27, "🎹 Cat Tibald is writing his symphony..."},
        {"IN_PROGRESS", 30, "🎼 Musical cats are adding final touches..."},
        {"IN_PROGRESS", 32, "🎵 Cats are adding the purr-fect harmonies..."},
        {"In_Progress", 33, "😸 Almost done! Cats are fine-tuning..."},
        {"IN_PROGRESS", 59, "🐱 Cat orchestra is reaching the crescendo..."},
        {"IN_PROGRESS", 60, "🙀 Cats are creating something epic! Almost there..."},
        {"IN_PROGRESS", 61, "😺 Master cat composers need more time..."},
        {"IN_PROGRESS", 62, "🎵 Complex symphony requires patient cats..."},
        {"IN_PROGRESS", 1499, "😻 Cat virtuosos are perfecting every note..."},
        {"completed", 3, "🎉 Meow-nificent! Cat symphony is complete!"},
        {"FAILED", 0, "😿 Oh no! Cats dropped their instruments!"},
        {"UNKNOWN", 0, "🐱 Musical cats are doing something mysterious..."},
        {"", 0, "🐱 Musical cats are doing something mysterious..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MusicGenerationProviderPeer::progress(c.status, c.elapsed), QString::fromUtf8(c.text))
            << c.status << " at " << c.elapsed;
}

// errorText picks the first group whose word the message holds, in any letter case ("rate LIMIT"),
// so order settles overlaps: the validation failure mentioning timeout is picky, "the connection
// will time out" is asleep rather than offline, "Network is unreachable, quota unknown" is offline
// rather than busy, a GPU limit while loading the model is busy rather than instruments, and a
// failed model load is instruments rather than mishap. A message matching no group, the empty one
// included, gets the last text.
TEST(CatTexts, FailuresMapToTheFirstGroupWhoseWordTheyHold) {
    const char *picky =
        "😾 Meow! These musical cats are picky about composers! Please choose from the available options and try again.";
    const char *asleep = "😴 Musical cats fell asleep! The generation took too long. Please try again.";
    const char *offline = "🌐 No internet connection! Please check your network and try again.";
    const char *busy = "😸 Too many cats want to make music! Please wait a moment and try again.";
    const char *instruments = "🙀 Musical cats are having trouble with their instruments! Please try again.";
    const char *mishap = "😿 Cat orchestra had a mishap! Something went wrong during music creation.";
    const char *other = "😿 Something went wrong in the cat orchestra! Please try again, human friend.";
    const struct {
        const char *failure;
        const char *text;
    } cases[] = {
        {"Exception: Backend request failed: 400 - Value Not In List", picky},
        {"Exception: Backend request failed: 422 - VALIDATION failed: timeout", picky},
        {"Exception: Job timeout after 25 minutes", asleep},
        {"the connection will time out", asleep},
        {"Network error: Connection refused", offline},
        {"Connection closed before the answer was complete", offline},
        {"SocketException: OS Error", offline},
        {"Failed host lookup: 'x'", offline},
        {"No address associated with hostname", offline},
        {"host unreachable", offline},
        {"Network is unreachable, quota unknown", offline},
        {"Exception: Backend request failed: 429 - Quota exceeded", busy},
        {"rate LIMIT", busy},
        {"Exception: Job failed: GPU limit reached while loading the model", busy},
        {"Exception: Job failed: Model failed to load", instruments},
        {"Exception: Job failed: model crashed", instruments},
        {"Exception: Job failed: could not LOAD weights", instruments},
        {"Exception: Job failed: CUDA out of memory", mishap},
        {"Exception: Job failed: Unknown error", mishap},
        {"Exception: JobId was lost during status polling", other},
        {"Exception: 🙀 Cat needs to login first! Please authenticate.", other},
        {"", other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MusicGenerationProviderPeer::errorText(c.failure), QString::fromUtf8(c.text)) << c.failure;
}

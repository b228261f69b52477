/*
 * Checks localFileName, which turns the name a server gives a file into the name it is saved under
 * locally, or refuses it, under POSIX or Windows rules. It also checks visibleText, which writes
 * out characters that would hide or reorder text as <U+XXXX>. The helper saved catches a refusal
 * and keeps its failure text, so each table row can compare either the accepted name or the
 * reason. The rows show that the last path segment is the one kept and judged: "sub/CON.mid" gives
 * "CON.mid" under POSIX and is refused under Windows.
 */
#include "providers/file_names.h"

#include "core/failure.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>

using tremolark::FileSystem;

namespace {

// The name a server's file is saved under with these rules, or the reason it is refused.
struct Saved {
    // Holds the accepted name; left empty when localFileName throws.
    std::optional<QString> name;
    // Empty when the name is accepted; otherwise the text failureText makes of the exception,
    // which begins with "Exception: " as the second test shows.
    QString refusal;
};

// Catches every exception, so a refused name ends that row's check instead of the whole test.
Saved saved(const QString &serverName, FileSystem rules) {
    try {
        return {tremolark::localFileName(serverName, rules), {}};
    } catch (...) {
        return {std::nullopt, tremolark::failureText(std::current_exception())};
    }
}

}  // namespace

// Both platforms' rules, whichever this build runs on.
TEST(FileNames, EachFileSystemRefusesWhatItReservesAndNothingMore) {
    // Each row gives the server's name and what POSIX and Windows rules make of it. The POSIX
    // column keeps Windows' reserved names, characters and trailing dots or spaces. The "Wherever
    // it is saved" group is refused under both.
    const struct {
        QString serverName;
        std::optional<QString> posix;    // none: refused
        std::optional<QString> windows;  // none: refused
    } cases[] = {
        {"jobs/out/piece.mid", "piece.mid", "piece.mid"},
        {"CON", "CON", std::nullopt},
        {"con.mid", "con.mid", std::nullopt},
        {"Nul.tar.gz", "Nul.tar.gz", std::nullopt},
        {"aux .mid", "aux .mid", std::nullopt},
        {"COM1.mid", "COM1.mid", std::nullopt},
        {"lpt9", "lpt9", std::nullopt},
        {"COM¹.mid", "COM¹.mid", std::nullopt},
        {"CONOUT$", "CONOUT$", std::nullopt},
        {"piece.mid.", "piece.mid.", std::nullopt},
        {"piece.mid ", "piece.mid ", std::nullopt},
        {"piece.mid:stream", "piece.mid:stream", std::nullopt},
        {"a<b>c", "a<b>c", std::nullopt},
        {"why?.mid", "why?.mid", std::nullopt},
        {"a*.mid", "a*.mid", std::nullopt},
        {"pipe|.mid", "pipe|.mid", std::nullopt},
        {"say \"hi\".mid", "say \"hi\".mid", std::nullopt},
        {"sub/CON.mid", "CON.mid", std::nullopt},
        // Near the reserved names, but not them.
        {"CONSOLE.mid", "CONSOLE.mid", "CONSOLE.mid"},
        {"COM10.mid", "COM10.mid", "COM10.mid"},
        {"xnul.mid", "xnul.mid", "xnul.mid"},
        {".hidden", ".hidden", ".hidden"},
        {" lead.mid", " lead.mid", " lead.mid"},
        // Wherever it is saved.
        {"..", std::nullopt, std::nullopt},
        {"a\u202Eb/c.mid", std::nullopt, std::nullopt},
        {"bell\a.mid", std::nullopt, std::nullopt},
        {"\u200Emarked.mid", std::nullopt, std::nullopt},
        {"\u202Aembedded.mid", std::nullopt, std::nullopt},
        {"\u2069.mid", std::nullopt, std::nullopt},
        {"\u061C.mid", std::nullopt, std::nullopt},
        {"\u2028.mid", std::nullopt, std::nullopt},
        {"\u009F.mid", std::nullopt, std::nullopt},
        // Joiners and variation selectors reorder nothing: scripts and emoji need them.
        {"ختم\u200Cها.mid", "ختم\u200Cها.mid", "ختم\u200Cها.mid"},
        {"👩\u200D🎤 \u2764\uFE0F.mid", "👩\u200D🎤 \u2764\uFE0F.mid", "👩\u200D🎤 \u2764\uFE0F.mid"},
    };
    for (const auto &c : cases) {
        // The trace goes through visibleText, so a failing row that holds bidi or control
        // characters prints readably and in its stored order.
        SCOPED_TRACE(tremolark::visibleText(c.serverName).toStdString());
        // The refusal streamed after a mismatch tells why a name that was expected to pass was
        // refused.
        EXPECT_EQ(saved(c.serverName, FileSystem::Posix).name, c.posix) << saved(c.serverName, FileSystem::Posix).refusal.toStdString();
        EXPECT_EQ(saved(c.serverName, FileSystem::Windows).name, c.windows)
            << saved(c.serverName, FileSystem::Windows).refusal.toStdString();
    }
    // kThisFileSystem selects the rules of the platform the build targets; the checks below tie it
    // to Q_OS_WIN.
    EXPECT_EQ(saved("piece", tremolark::kThisFileSystem).name, "piece");
#ifdef Q_OS_WIN
    EXPECT_EQ(tremolark::kThisFileSystem, FileSystem::Windows);
#else
    EXPECT_EQ(tremolark::kThisFileSystem, FileSystem::Posix);
#endif
}

// The reason names what is wrong, and shows the name as it is held.
TEST(FileNames, ARefusalSaysWhyWithTheNameMadeVisible) {
    // Each refusal quotes the name through visibleText and names the character or rule it breaks.
    // The NUL row is built with an explicit length of 9 bytes, so the string keeps the NUL and the
    // text after it.
    const struct {
        QString serverName;
        FileSystem rules;
        QString refusal;
    } cases[] = {
        {"score\u202Efdp.exe", FileSystem::Posix,
         "Exception: The file name \"score<U+202E>fdp.exe\" holds U+202E, which would show it as another name or break a "
         "line"},
        {QString::fromUtf8("nul\0x.mid", 9), FileSystem::Posix,
         "Exception: The file name \"nul<U+0000>x.mid\" holds U+0000, which would show it as another name or break a line"},
        {"notes/", FileSystem::Posix, "Exception: No file name to save under in \"notes/\""},
        {"out/Com3.mid", FileSystem::Windows, "Exception: Windows reserves the file name \"Com3.mid\""},
        {"a:b", FileSystem::Windows, "Exception: Windows does not allow \":\" in the file name \"a:b\""},
        {"end.", FileSystem::Windows, "Exception: Windows does not allow the file name \"end.\" to end in a dot or space"},
    };
    // An accepted name leaves refusal empty, so such a row fails this comparison too.
    for (const auto &c : cases)
        EXPECT_EQ(saved(c.serverName, c.rules).refusal, c.refusal);
}

TEST(FileNames, VisibleTextWritesOutWhatWouldHideOrReorderAndKeepsTheRest) {
    // Line breaks, bidi marks and isolates, C1 controls and DEL are written out. Accented letters,
    // dashes, emoji and the variation selector stay as they are, and empty text stays empty.
    const std::pair<QString, QString> cases[] = {
        {"score\u202Efdp.exe", "score<U+202E>fdp.exe"},
        {"two\nlines\r", "two<U+000A>lines<U+000D>"},
        {"\u2066a\u2069\u200F\u0085\u007F", "<U+2066>a<U+2069><U+200F><U+0085><U+007F>"},
        {"Präludium — 🎹 \u2764\uFE0F", "Präludium — 🎹 \u2764\uFE0F"},
        {"", ""},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(tremolark::visibleText(text), shown);
}

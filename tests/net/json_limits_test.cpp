/*
 * Checks jsonLimitProblem against a table of texts, each paired with the exact problem message
 * expected or with none. The table probes the depth bound at 64 levels and just past it, and shows
 * which characters count as nesting. A second check uses a tighter JsonLimits to test the size
 * bound.
 */
#include "net/json_limits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using tremolark::net::JsonLimits;
using tremolark::net::jsonLimitProblem;

namespace {

// Wraps `inside` in `levels` pairs of brackets, so nested(2, "x") is "[[x]]" and the depth is
// levels plus whatever `inside` adds.
std::string nested(int levels, const std::string &inside = "") {
    return std::string(std::size_t(levels), '[') + inside + std::string(std::size_t(levels), ']');
}

}  // namespace

TEST(JsonLimits, DepthAndSizeAreBoundedAtTheirLimits) {
    // Each object case adds 4 levels ({, {, [, [), so 61 + 4 gives 65 and fails. Each backslash
    // case ends its string after "\\", and the [] that follows adds one level: 63 + 1 passes, 64 +
    // 1 does not.
    const std::string deeper = "nested deeper than 64 levels";
    const struct {
        const char *what;
        std::string text;
        std::optional<std::string> problem;
    } cases[] = {
        {"64 arrays", nested(64), std::nullopt},
        {"65 arrays", nested(65), deeper},
        {"objects count like arrays", std::string(32, '[') + nested(0, R"({"a":{"b":[[]]}})") + std::string(32, ']'),
         std::nullopt},
        {"one object more", std::string(61, '[') + R"({"a":{"b":[[]]}})" + std::string(61, ']'), deeper},
        {"brackets in a string do not nest", nested(64, R"("[[[{{{")"), std::nullopt},
        {"an escaped quotation mark does not end its string", nested(64, R"("\"[[[")"), std::nullopt},
        {"an escaped backslash does", nested(63, R"("\\",[])"), std::nullopt},
        {"and what follows it nests again", nested(64, R"("\\",[])"), deeper},
        {"siblings do not add up", "[" + std::string(100, ' ') + nested(63) + "," + nested(63) + "]", std::nullopt},
        {"300 000 levels", nested(300000), deeper},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> problem = jsonLimitProblem(c.text);
        EXPECT_EQ(problem ? std::optional(problem->toStdString()) : std::nullopt, c.problem);
    }

    // The first member bounds the size: "[1,2,3,45]" is exactly 10 bytes and passes, and one more
    // digit makes 11 and fails.
    const JsonLimits small{10, 64};
    EXPECT_EQ(jsonLimitProblem("[1,2,3,45]", small), std::nullopt);
    EXPECT_EQ(jsonLimitProblem("[1,2,3,456]", small), QStringLiteral("larger than 10 bytes"));
}

// The bounds every JSON answer is checked against before it is parsed. For text that is
// JSON, the scan must tell exactly what a parser would find: an answer it lets through is
// never deeper or larger than the bounds (the parse, copies and dumps after it recurse once
// per level), and one it refuses really is beyond them.

#include "fuzz_support.h"

#include "net/json_limits.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace {

using tremolark::fuzz::expect;
using Json = nlohmann::json;

// Levels of nested arrays and objects, without recursing.
int depthOf(const Json &root) {
    int deepest = 0;
    std::vector<std::pair<const Json *, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured())
            continue;
        deepest = std::max(deepest, depth + 1);
        for (const Json &child : *value)
            pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tremolark::fuzz::InputReader input(data, size);
    // Small bounds, so that inputs reach them.
    tremolark::net::JsonLimits limits;
    limits.maxDepth = input.byte() % 12;
    limits.maxBytes = 1 + input.byte() * 4;
    const QByteArray text = input.rest();

    const std::optional<QString> problem = tremolark::net::jsonLimitProblem(text, limits);
    if (text.size() > limits.maxBytes) {
        expect(problem && problem->startsWith(QStringLiteral("larger than")), "a text past the size bound passed");
        return 0;
    }
    // The parser takes a NUL for the end of the text, so it would judge only what comes
    // before one; our readers refuse such answers before parsing (a NUL is never JSON).
    if (text.contains('\0'))
        return 0;
    // nlohmann's parser keeps its own stack, so it reads any depth without recursing.
    const Json json = Json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return 0;
    const int depth = depthOf(json);
    if (depth > limits.maxDepth)
        expect(problem && problem->startsWith(QStringLiteral("nested deeper")), "JSON deeper than the bound passed");
    else
        expect(!problem, "JSON within the bounds was refused: " + tremolark::fuzz::toStd(problem.value_or(QString())));
    return 0;
}

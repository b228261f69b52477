#pragma once

#include <optional>
#include <string>
#include <vector>

namespace devserver {

// The period / composer / instrumentation choices the backend accepts, read from the
// catalogue file (tab-separated: period, composer, comma-separated instrumentations).
class Catalogue {
public:
    struct Entry {
        std::string period;
        std::string composer;
        std::vector<std::string> instrumentations;
    };

    // Throws std::runtime_error when the file cannot be read or a line is malformed.
    static Catalogue load(const std::string &path);

    // What is wrong with a choice, in the backend's words ("... value not in list ..."); none
    // when the catalogue holds it.
    std::optional<std::string> problemWith(const std::string &period, const std::string &composer,
                                           const std::string &instrumentation) const;

    const std::vector<Entry> &entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

}  // namespace devserver

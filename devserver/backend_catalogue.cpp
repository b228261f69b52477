/*
 * Reads the tab-separated catalogue into entries at load time and answers whether a period,
 * composer and instrumentation combination is one of them, naming the first field that fails.
 */
#include "devserver/backend_catalogue.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace devserver {
namespace {

// getline drops a trailing empty part, so "a\tb\tc\t" yields three fields, while "a,,b" keeps an
// empty middle part.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

}  // namespace

Catalogue Catalogue::load(const std::string &path) {
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read the catalogue " + path);
    Catalogue catalogue;
    std::string line;
    // Counts every line, including blank and '#' lines, so error positions match the file as it is
    // written.
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // Strips the carriage return from CRLF line endings before the blank-line and '#' checks.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() != 3 || fields[0].empty() || fields[1].empty() || fields[2].empty())
            throw std::runtime_error(path + ":" + std::to_string(number) +
                                     ": expected period, composer and instrumentations separated by tabs");
        // Instrumentations are split on commas but not trimmed, so spaces around the commas stay
        // part of the names.
        catalogue.m_entries.push_back({fields[0], fields[1], split(fields[2], ',')});
    }
    // A file with only comments or blank lines is rejected the same way as a missing one.
    if (catalogue.m_entries.empty())
        throw std::runtime_error("the catalogue " + path + " lists no composer");
    return catalogue;
}

std::optional<std::string> Catalogue::problemWith(const std::string &period, const std::string &composer,
                                                  const std::string &instrumentation) const {
    // The period is checked across all entries first, so an unknown period is reported before its
    // composer.
    const bool knownPeriod = std::any_of(m_entries.begin(), m_entries.end(),
                                         [&](const Entry &entry) { return entry.period == period; });
    if (!knownPeriod)
        return "Validation error: period '" + period + "' value not in list";
    // Only the first entry that matches both the period and the composer is used; a later
    // duplicate line's instrumentations are never consulted.
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &candidate) {
        return candidate.period == period && candidate.composer == composer;
    });
    if (entry == m_entries.end())
        return "Validation error: composer '" + composer + "' value not in list for period '" + period + "'";
    if (std::find(entry->instrumentations.begin(), entry->instrumentations.end(), instrumentation) ==
        entry->instrumentations.end())
        return "Validation error: instrumentation '" + instrumentation + "' value not in list for composer '" +
               composer + "'";
    return std::nullopt;
}

}  // namespace devserver

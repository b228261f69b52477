#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <span>
#include <utility>

namespace tremolark {

// One composer entry of the compiled-in catalogue, as catalogue.tsv lists it.
struct CatalogueRow {
    const char *period;
    const char *composer;
    const char *instrumentations;  // comma-separated, in list order
};

// Every row of catalogue.tsv, in file order (generated at build time).
std::span<const CatalogueRow> catalogueRows();

// A map that keeps its keys in insertion order; small enough to search straight through.
template <typename Value>
class OrderedMap {
public:
    const Value *find(const QString &key) const {
        for (const auto &[k, value] : m_entries)
            if (k == key)
                return &value;
        return nullptr;
    }
    // The value under `key`, appended at the end when the key is new.
    Value &operator[](const QString &key) {
        for (auto &[k, value] : m_entries)
            if (k == key)
                return value;
        return m_entries.emplace_back(key, Value()).second;
    }
    QStringList keys() const {
        QStringList keys;
        for (const auto &entry : m_entries)
            keys << entry.first;
        return keys;
    }
    qsizetype size() const { return m_entries.size(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    QList<std::pair<QString, Value>> m_entries;
};

// Period → composer entry → allowed instrumentations.
using CatalogueMap = OrderedMap<OrderedMap<QStringList>>;

// The catalogue in the three shapes the generation form reads it in.
struct Catalogue {
    QStringList periods;
    CatalogueMap composersAndInstrumentations;
    OrderedMap<QStringList> composersByPeriod;

    static Catalogue compiledIn();
};

}  // namespace tremolark

/*
 * Keeps accounts, documents and one-time codes in memory, behind one mutex that the methods
 * touching the maps lock for their whole body. Accounts are keyed by uid, and documents by
 * collection then id, each stored with create and update times in microseconds since the epoch.
 * Codes sit in a list in insertion order. Readers return copies, so callers hold no references
 * into the maps once the lock is released. document and collection call a locking accessor and
 * reshape its copy outside the lock.
 */
#include "devserver/store.h"

#include "devserver/crypto.h"

#include <algorithm>
#include <chrono>

namespace devserver {
namespace {

// ASCII-only lowercasing; bytes outside A-Z, including UTF-8 sequences, pass through unchanged.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

}  // namespace

std::optional<Account> Store::accountByUid(const std::string &uid) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_accounts.find(uid);
    if (it == m_accounts.end())
        return std::nullopt;
    return it->second;
}

// A case-insensitive linear scan over all accounts. Accounts with no email never match, and the
// first match found is returned.
std::optional<Account> Store::accountByEmail(const std::string &email) const {
    std::lock_guard lock(m_mutex);
    const std::string wanted = lowered(email);
    for (const auto &[uid, account] : m_accounts) {
        if (!account.email.empty() && lowered(account.email) == wanted)
            return account;
    }
    return std::nullopt;
}

std::vector<Account> Store::accounts() const {
    std::lock_guard lock(m_mutex);
    std::vector<Account> out;
    out.reserve(m_accounts.size());
    for (const auto &[uid, account] : m_accounts)
        out.push_back(account);
    return out;
}

void Store::putAccount(const Account &account) {
    std::lock_guard lock(m_mutex);
    // Inserts or replaces by uid, so an account with an existing uid overwrites the stored one
    // whole.
    m_accounts[account.uid] = account;
}

bool Store::removeAccount(const std::string &uid) {
    std::lock_guard lock(m_mutex);
    return m_accounts.erase(uid) > 0;
}

void Store::setEmailVerified(const std::string &uid, bool verified) {
    std::lock_guard lock(m_mutex);
    const auto it = m_accounts.find(uid);
    // An unknown uid is ignored.
    if (it != m_accounts.end())
        it->second.emailVerified = verified;
}

std::optional<nlohmann::json> Store::document(const std::string &collection, const std::string &id) const {
    auto stored = storedDocument(collection, id);
    if (!stored)
        return std::nullopt;
    // storedDocument returns a copy, so its fields can be moved out; the create and update times
    // are dropped.
    return std::move(stored->fields);
}

void Store::putDocument(const std::string &collection, const std::string &id, nlohmann::json fields) {
    // Stamps the current time before the timed overload takes the lock.
    putDocument(collection, id, std::move(fields), nowMicros());
}

bool Store::removeDocument(const std::string &collection, const std::string &id) {
    std::lock_guard lock(m_mutex);
    const auto it = m_collections.find(collection);
    if (it == m_collections.end())
        return false;
    const bool removed = it->second.erase(id) > 0;
    // A collection left empty is removed from the map, so collections exist only while they hold
    // documents.
    if (it->second.empty())
        m_collections.erase(it);
    return removed;
}

std::vector<std::pair<std::string, nlohmann::json>> Store::collection(const std::string &collection) const {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    for (auto &[id, stored] : storedCollection(collection))
        out.emplace_back(id, std::move(stored.fields));
    return out;
}

std::optional<StoredDocument> Store::storedDocument(const std::string &collection, const std::string &id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_collections.find(collection);
    if (it == m_collections.end())
        return std::nullopt;
    const auto doc = it->second.find(id);
    if (doc == it->second.end())
        return std::nullopt;
    return doc->second;
}

void Store::putDocument(const std::string &collection, const std::string &id, nlohmann::json fields,
                        std::int64_t updateTimeMicros) {
    // Anything that is not a JSON object is stored as an empty object.
    if (!fields.is_object())
        fields = nlohmann::json::object();
    std::lock_guard lock(m_mutex);
    // operator[] creates the collection on its first write.
    auto &docs = m_collections[collection];
    const auto it = docs.find(id);
    StoredDocument stored;
    stored.fields = std::move(fields);
    // A replaced document keeps its original create time and only its update time moves. A new
    // document gets both times set to updateTimeMicros.
    stored.createTimeMicros = it == docs.end() ? updateTimeMicros : it->second.createTimeMicros;
    stored.updateTimeMicros = updateTimeMicros;
    docs[id] = std::move(stored);
}

std::vector<std::pair<std::string, StoredDocument>> Store::storedCollection(const std::string &collection) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, StoredDocument>> out;
    const auto it = m_collections.find(collection);
    if (it != m_collections.end())
        out.assign(it->second.begin(), it->second.end());
    return out;
}

void Store::addOobCode(const OobCode &code) {
    std::lock_guard lock(m_mutex);
    m_oobCodes.push_back(code);
}

std::vector<OobCode> Store::oobCodes() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy of the whole list, in insertion order.
    return m_oobCodes;
}

std::optional<OobCode> Store::takeOobCode(const std::string &code) {
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_oobCodes.begin(), m_oobCodes.end(),
                                 [&](const OobCode &entry) { return entry.oobCode == code; });
    if (it == m_oobCodes.end())
        return std::nullopt;
    OobCode taken = *it;
    m_oobCodes.erase(it);
    return taken;
}

std::string Store::hashPassword(const std::string &password) { return crypto::hashPassword(password); }

bool Store::verifyPassword(const std::string &password, const std::string &passwordHash) {
    return crypto::verifyPassword(password, passwordHash);
}

std::int64_t Store::nowMicros() {
    // Wall-clock time, so the values follow any change made to the system clock.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace devserver

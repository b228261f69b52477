/*
 * Supplies random text, URL-safe base64 and salted password hashes, with OpenSSL as the random
 * source and for PBKDF2; a failure in either throws std::runtime_error. hashPassword draws a
 * 16-byte salt, encodes it, and joins the scheme, the round count, the salt text and the derived
 * key with '$'. verifyPassword splits that string again and recomputes with the stored rounds and
 * salt. The salt enters PBKDF2 in its encoded text form on both sides, so both must keep using the
 * text, not the raw bytes.
 */
#include "devserver/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace devserver::crypto {
namespace {

constexpr std::string_view kAlphanumeric =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// The stand-in keeps accounts in memory for tests and local runs; few rounds keep
// sign-in fast while the stored form stays a real salted hash.
constexpr int kRounds = 1000;
constexpr std::string_view kScheme = "pbkdf2-sha256";

void randomBytes(unsigned char *out, std::size_t size) {
    if (RAND_bytes(out, static_cast<int>(size)) != 1)
        throw std::runtime_error("secure random source failed");
}

// Derives a 32-byte key and returns it encoded: ten full groups give 40 characters and the last
// two bytes give 3 more, so 43 characters.
std::string derive(std::string_view password, std::string_view salt, int rounds) {
    std::array<unsigned char, 32> key{};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()),
                          static_cast<int>(salt.size()), rounds, EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1)
        throw std::runtime_error("password hashing failed");
    return base64UrlEncode({reinterpret_cast<const char *>(key.data()), key.size()});
}

}  // namespace

std::string randomAlphanumeric(std::size_t length) {
    std::string out;
    out.reserve(length);
    std::array<unsigned char, 64> buffer{};
    // Bytes of 248 and above are dropped, so one 64-byte batch may fall short and the loop draws
    // another until length characters are collected; length 0 returns at once.
    while (out.size() < length) {
        randomBytes(buffer.data(), buffer.size());
        for (unsigned char byte : buffer) {
            // 62 * 4 = 248: dropping bytes >= 248 keeps every character equally likely.
            if (byte < 248 && out.size() < length)
                out.push_back(kAlphanumeric[byte % kAlphanumeric.size()]);
        }
    }
    return out;
}

std::string base64UrlEncode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each full group of three bytes becomes four characters of six bits each, high bits first:
    // bytes FF 00 00 give n = 0xFF0000 and indexes 63, 48, 0, 0.
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Url[(n >> 18) & 63];
        out += kBase64Url[(n >> 12) & 63];
        out += kBase64Url[(n >> 6) & 63];
        out += kBase64Url[n & 63];
    }
    // One leftover byte yields two characters and two leftover bytes yield three; no '=' padding
    // is written.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64Url[(n >> 18) & 63];
        out += kBase64Url[(n >> 12) & 63];
        if (rest == 2)
            out += kBase64Url[(n >> 6) & 63];
    }
    return out;
}

bool base64UrlDecode(std::string_view text, std::string &bytes) {
    // Padding is stripped first, so padded and unpadded input decode alike; a remaining length of
    // 1 mod 4 cannot come from whole bytes and is refused.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return false;
    bytes.clear();
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const auto pos = kBase64Url.find(c);
        if (pos == std::string_view::npos)
            return false;
        buffer = (buffer << 6) | static_cast<unsigned>(pos);
        bits += 6;
        // Six bits are added per character and a byte is emitted whenever eight are available;
        // fewer than eight bits left at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return true;
}

std::string hashPassword(std::string_view password) {
    std::array<unsigned char, 16> salt{};
    randomBytes(salt.data(), salt.size());
    const std::string saltText = base64UrlEncode({reinterpret_cast<const char *>(salt.data()), salt.size()});
    return std::string(kScheme) + "$" + std::to_string(kRounds) + "$" + saltText + "$" +
           derive(password, saltText, kRounds);
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    std::vector<std::string_view> parts;
    // Splits on every '$', keeping empty fields, so a stored value parses only if it has exactly
    // four parts.
    for (std::size_t start = 0;;) {
        const auto end = stored.find('$', start);
        parts.push_back(stored.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    int rounds = 0;
    const auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), rounds);
    // from_chars must consume the whole rounds field and give a positive number, so "1000x" or "0"
    // fail before any hashing.
    if (ec != std::errc() || ptr != parts[1].data() + parts[1].size() || rounds <= 0)
        return false;
    const std::string computed = derive(password, parts[2], rounds);
    // CRYPTO_memcmp takes the same time wherever the bytes differ; the length check before it
    // keeps it within both strings.
    return computed.size() == parts[3].size() &&
           CRYPTO_memcmp(computed.data(), parts[3].data(), computed.size()) == 0;
}

}  // namespace devserver::crypto

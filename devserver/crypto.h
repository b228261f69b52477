#pragma once

#include <string>
#include <string_view>

namespace devserver::crypto {

// Letters and digits from the system's secure random source.
std::string randomAlphanumeric(std::size_t length);

// URL-safe base64 without padding, as JWTs use it.
std::string base64UrlEncode(std::string_view bytes);
// Accepts the unpadded and the padded form; none on a character outside the alphabet.
bool base64UrlDecode(std::string_view text, std::string &bytes);

// Salted PBKDF2-HMAC-SHA256, written as "pbkdf2-sha256$ROUNDS$SALT$HASH".
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);

}  // namespace devserver::crypto

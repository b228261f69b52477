#pragma once

namespace tremolark {

// A-Z, a-z or 0-9: the letters and digits of wire formats and ids, which take no other script.
constexpr bool isAsciiAlphanumeric(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

}  // namespace tremolark

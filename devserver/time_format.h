#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// RFC 3339 in UTC with a fixed number of fraction digits (0, 3 or 6):
// 2026-12-16T05:40:00.123456Z.
std::string formatTimestamp(std::int64_t micros, int fractionDigits = 6);

// Nanoseconds since the epoch of an RFC 3339 time ("Z" or a numeric offset, up to nine
// fraction digits); none when the text is not one.
std::optional<std::int64_t> parseTimestampNanos(std::string_view text);

}  // namespace devserver

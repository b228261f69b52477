/*
 * Converts between instants and RFC 3339 text in both directions. formatTimestamp splits a
 * microsecond count into a calendar day and a time of day with chrono, prints the fixed fields and
 * then cuts the six-digit fraction to the requested length. parseTimestampNanos checks each fixed
 * position with the digits helper, validates the date and time ranges, reads an optional fraction
 * of up to nine digits and a zone, and returns nanoseconds since the epoch.
 */
#include "devserver/time_format.h"

#include <chrono>
#include <cstdio>

namespace devserver {
namespace {

// Reads exactly count decimal digits starting at pos into value; fails when the text is too short
// or any of them is not a digit.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int &value) {
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string formatTimestamp(std::int64_t micros, int fractionDigits) {
    using namespace std::chrono;
    const sys_time<microseconds> time{microseconds{micros}};
    // floor rounds toward negative infinity, so an instant before the epoch still gets a time of
    // day from 0 up to 24 hours; micros -1 gives 1969-12-31T23:59:59.999999.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<microseconds>(time - day)};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string out = buffer;
    if (fractionDigits > 0) {
        std::snprintf(buffer, sizeof buffer, "%06lld", static_cast<long long>(clock.subseconds().count()));
        out += '.';
        // The fraction is truncated, not rounded: 123456 with three digits gives ".123". A request
        // above six is held to six.
        out.append(buffer, static_cast<std::size_t>(fractionDigits > 6 ? 6 : fractionDigits));
    }
    out += 'Z';
    return out;
}

std::optional<std::int64_t> parseTimestampNanos(std::string_view text) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The year is read first because it bounds-checks itself; the size check of 20 then makes the
    // fixed separators readable and leaves room for at least one zone character.
    if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Rejects impossible dates such as February 30 and a leap second of 60.
    if (!date.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    std::size_t pos = 19;
    std::int64_t fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (++count > 9)
                return std::nullopt;
            fraction = fraction * 10 + (text[pos] - '0');
            ++pos;
        }
        if (count == 0)
            return std::nullopt;
        // Scales the digits to nanoseconds: ".5" reads as 5 and becomes 500000000.
        for (; count < 9; ++count)
            fraction *= 10;
    }
    std::int64_t offsetMinutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int oh = 0, om = 0;
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted below, so 12:00+02:00 becomes 10:00 UTC.
        offsetMinutes = (text[pos] == '-' ? -1 : 1) * (oh * 60 + om);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Anything after the zone makes the text invalid.
    if (pos != text.size())
        return std::nullopt;
    const auto seconds = sys_days{date}.time_since_epoch() + hours{h} + minutes{mi} + std::chrono::seconds{s} -
                         minutes{offsetMinutes};
    return duration_cast<nanoseconds>(seconds).count() + fraction;
}

}  // namespace devserver

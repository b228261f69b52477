/*
 * Implements the shared request helpers: percent decoding of form strings, query strings and path
 * segments, a depth-bounded JSON parse, bearer-token extraction, and the JSON and HTML response
 * writers. percentDecode is the one decoder beneath parseForm, queryValue and pathSegments, so
 * each piece of outside input is decoded once. parseJson runs a cheap bracket scan first, so an
 * overly deep body never reaches the parser. Both error writers end in sendJson, which sets the
 * status and a UTF-8 JSON content type.
 */
#include "devserver/http_util.h"

#include <httplib.h>

namespace devserver::http {
namespace {

// Returns the value of one hex digit in either case, or -1 for anything else, which percentDecode
// treats as malformed.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Depth of brackets outside strings, counted without building anything.
bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash inside a string skips the escaped character, so \" does not end the
            // string, and brackets inside strings are never counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Stops as soon as depth passes kMaxJsonNesting, so 65 opening brackets fail even if
            // they are never closed. Unbalanced closers only lower depth, and other malformed JSON
            // is left for the parser to refuse.
            if (++depth > kMaxJsonNesting)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // A '%' needs two characters after it, so a "%4" at the end or a lone "%" gives none.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // For "%41", high 4 and low 1 give 65. A decoded NUL is refused, so no decoded string
            // carries an embedded zero.
            const char decoded = static_cast<char>(high * 16 + low);
            if (decoded == '\0')
                return std::nullopt;
            out.push_back(decoded);
            // Skips the two hex digits; the loop's own increment passes the '%'.
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> parseForm(std::string_view body) {
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        // Consumes up to and including the next '&'. Empty pairs, as in "a=1&&b=2" or from a
        // trailing '&', are skipped.
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty())
            continue;
        const auto eq = pair.find('=');
        auto name = percentDecode(pair.substr(0, eq), true);
        // A pair without '=', such as "flag", gets an empty value.
        auto value = percentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
        if (!name || !value)
            return std::nullopt;
        // emplace does not overwrite, so for "a=1&a=2" the value 1 is kept.
        fields.emplace(std::move(*name), std::move(*value));
    }
    return fields;
}

bool isFormBody(const httplib::Request &request) {
    const std::string type = request.get_header_value("Content-Type");
    // A prefix match, so parameters after the type, such as "; charset=utf-8", still count.
    return type.rfind("application/x-www-form-urlencoded", 0) == 0;
}

std::optional<std::string> queryValue(const httplib::Request &request, const std::string &name) {
    const auto question = request.target.find('?');
    if (question == std::string::npos)
        return std::nullopt;
    // A malformed escape anywhere in the query hides every parameter, not only the broken one.
    const auto fields = parseForm(std::string_view(request.target).substr(question + 1));
    if (!fields)
        return std::nullopt;
    const auto it = fields->find(name);
    if (it == fields->end())
        return std::nullopt;
    return it->second;
}

std::optional<std::vector<std::string>> pathSegments(const httplib::Request &request) {
    std::string_view path(request.target);
    // The query is cut off before splitting. A leading '/' yields an empty first segment, and '+'
    // stays as it is, so "/v1/a%2Fb" gives {"", "v1", "a/b"}.
    path = path.substr(0, path.find('?'));
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        auto segment = percentDecode(path.substr(start, slash == std::string_view::npos ? slash : slash - start), false);
        if (!segment)
            return std::nullopt;
        segments.push_back(std::move(*segment));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return segments;
}

std::optional<Json> parseJson(std::string_view body) {
    if (nestsTooDeep(body))
        return std::nullopt;
    // The non-throwing parse: malformed text yields a discarded value instead of an exception.
    Json value = Json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<std::string> bearerToken(const httplib::Request &request) {
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    // A header of just "Bearer " has no token and gives none, as does any other scheme.
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return header.substr(prefix.size());
}

void sendJson(httplib::Response &response, int status, const OrderedJson &body) {
    response.status = status;
    response.set_content(body.dump(), "application/json; charset=utf-8");
}

void sendAuthError(httplib::Response &response, int code, const std::string &message,
                   const std::string &reason, const std::string &status) {
    OrderedJson error = {{"code", code},
                         {"message", message},
                         {"errors", OrderedJson::array({{{"message", message}, {"reason", reason}, {"domain", "global"}}})}};
    // status is added only when it is non-empty; otherwise the member is left out.
    if (!status.empty())
        error["status"] = status;
    sendJson(response, code, {{"error", error}});
}

void sendGoogleError(httplib::Response &response, int code, const std::string &message,
                     const std::string &status) {
    sendJson(response, code, {{"error", {{"code", code}, {"message", message}, {"status", status}}}});
}

std::string escapeHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

void sendHtmlPage(httplib::Response &response, int status, const std::string &title, const std::string &bodyHtml) {
    response.status = status;
    // The title is escaped for both the title element and the heading. Anything put in bodyHtml
    // must already be escaped by the caller.
    response.set_content("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                             escapeHtml(title) + "</title></head>\n<body><h1>" + escapeHtml(title) + "</h1>" +
                             bodyHtml + "</body></html>\n",
                         "text/html; charset=utf-8");
}

}  // namespace devserver::http

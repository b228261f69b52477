#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// Small pieces every route module shares: decoding outside input once, reading bodies,
// and the two error shapes of the services.
namespace devserver::http {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Deeper bodies are refused before parsing: the services' own schemas never nest this far.
inline constexpr int kMaxJsonNesting = 64;

// Percent-decodes once; none on a malformed escape or a decoded NUL.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace);

// application/x-www-form-urlencoded; the first value of a repeated name wins.
std::optional<std::map<std::string, std::string>> parseForm(std::string_view body);

bool isFormBody(const httplib::Request &request);

// A query parameter of the raw request target, decoded once; the body never counts.
std::optional<std::string> queryValue(const httplib::Request &request, const std::string &name);

// The raw path of the request target, split at '/' and each segment decoded once;
// none when a segment does not decode.
std::optional<std::vector<std::string>> pathSegments(const httplib::Request &request);

// The JSON value of a body, or none when it is not JSON or nests too deep.
std::optional<Json> parseJson(std::string_view body);

// The token after "Bearer " in the Authorization header; none when absent or empty.
std::optional<std::string> bearerToken(const httplib::Request &request);

void sendJson(httplib::Response &response, int status, const OrderedJson &body);

// Text made safe to stand inside HTML elements and attribute values.
std::string escapeHtml(std::string_view text);

// A small HTML page; bodyHtml is inserted as it stands, the title is escaped.
void sendHtmlPage(httplib::Response &response, int status, const std::string &title, const std::string &bodyHtml);

// Identity Toolkit and Secure Token: {"error": {"code", "message", "errors": [...], "status"?}}.
void sendAuthError(httplib::Response &response, int code, const std::string &message,
                   const std::string &reason = "invalid", const std::string &status = {});

// Google APIs such as Firestore: {"error": {"code", "message", "status"}}.
void sendGoogleError(httplib::Response &response, int code, const std::string &message,
                     const std::string &status);

}  // namespace devserver::http

/*
 * Serves a local imitation of the Firebase Auth REST endpoints: sign-up, password sign-in, account
 * lookup and deletion, refresh-token exchange, and emulator pages for password-reset codes. Every
 * route is wrapped by guarded(), so a handler reports failure by throwing AuthError, or by letting
 * a JSON exception escape, and guarded writes the error answer. Accounts live in the context's
 * Store, and read-modify-write steps run inside store.locked. Tokens are issued and checked by the
 * shared Tokens object. A password reset runs sendOobCode, then a mailed link, then action, which
 * takes the code.
 */
#include "devserver/auth_service.h"

#include "devserver/crypto.h"
#include "devserver/http_util.h"
#include "devserver/time_format.h"

#include <httplib.h>

#include <chrono>

namespace devserver {
namespace {

using http::Json;
using http::OrderedJson;

// An Identity Toolkit error, thrown by a handler and answered by guarded().
struct AuthError {
    // code is the HTTP status and message the error text, such as "EMAIL_EXISTS". When only a
    // message is given, the reason defaults to "invalid" and the status to empty.
    AuthError(int code, std::string message, std::string reason = "invalid", std::string status = {})
        : code(code), message(std::move(message)), reason(std::move(reason)), status(std::move(status)) {}
    int code;
    std::string message;
    std::string reason;
    std::string status;
};

// Payload errors carry status INVALID_ARGUMENT, with the detail appended to the fixed prefix.
AuthError invalidPayload(const std::string &detail, const std::string &reason = "invalid") {
    return {400, "Invalid JSON payload received. " + detail, reason, "INVALID_ARGUMENT"};
}

// An AuthError is answered with its own fields, and an nlohmann exception, such as get<> on a
// mistyped value, with a generic 400. Any other exception leaves the wrapper.
Context::Handler guarded(void (AuthService::*method)(const httplib::Request &, httplib::Response &),
                         AuthService *service) {
    return [service, method](const httplib::Request &request, httplib::Response &response) {
        try {
            (service->*method)(request, response);
        } catch (const AuthError &error) {
            http::sendAuthError(response, error.code, error.message, error.reason, error.status);
        } catch (const nlohmann::json::exception &) {
            http::sendAuthError(response, 400, "Invalid JSON payload received.", "invalid", "INVALID_ARGUMENT");
        }
    };
}

// Wall-clock milliseconds, used for account times; nowSeconds truncates, so 1999 ms gives 1 s.
std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t nowSeconds() { return nowMillis() / 1000; }

// Any non-empty key is accepted, from the query or the header the client libraries use.
void requireApiKey(const httplib::Request &request) {
    // A key parameter present but empty does not count.
    const auto query = http::queryValue(request, "key");
    if ((query && !query->empty()) || !request.get_header_value("X-Goog-Api-Key").empty())
        return;
    throw AuthError{403, "The request is missing a valid API key.", "forbidden", "PERMISSION_DENIED"};
}

// An empty body counts as {}, so a handler goes on to report the missing field rather than a parse
// error.
Json jsonBody(const httplib::Request &request) {
    if (request.body.empty())
        return Json::object();
    auto body = http::parseJson(request.body);
    if (!body)
        throw invalidPayload("Unexpected token: the body is not valid JSON", "parseError");
    if (!body->is_object())
        throw invalidPayload(" must be object");
    return std::move(*body);
}

// A text field as the emulator reads it: numbers are taken as their text, other types refused.
std::optional<std::string> textField(const Json &body, const char *name) {
    // An absent field gives nullopt, which callers treat as missing. A number becomes its JSON
    // text, so 123456 gives "123456". Null, a bool, an array or an object is refused with a
    // payload error naming the field.
    const auto it = body.find(name);
    if (it == body.end())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number())
        return it->dump();
    throw invalidPayload(std::string("/") + name + " must be string");
}

// Only ASCII capitals change; other bytes, UTF-8 included, pass through as they are.
std::string lowered(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return text;
}

// Needs exactly one '@', not first and not last, and no space, control byte or DEL anywhere. "a@b"
// passes; "a b@c" and "a@b@c" fail. Bytes above 0x7F are allowed.
bool plausibleEmail(const std::string &email) {
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == email.size() || email.find('@', at + 1) != std::string::npos)
        return false;
    for (unsigned char c : email) {
        if (c <= ' ' || c == 0x7F)
            return false;
    }
    return true;
}

// Counts the bytes that are not UTF-8 continuation bytes: "héllo" is 6 bytes but 5 code points.
std::size_t codePoints(const std::string &text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

std::string isoMillis(std::int64_t millis) { return formatTimestamp(millis * 1000, 3); }

}  // namespace

AuthService::AuthService(Context &context, Tokens &tokens) : m_context(context), m_tokens(tokens) {}

// The paths are regular expressions, hence the escaped dots; the oobCodes route captures the
// project id that listOobCodes reads as matches[1].
void AuthService::registerRoutes() {
    const std::string accounts = R"(/identitytoolkit\.googleapis\.com/v1/accounts:)";
    m_context.post(accounts + "signUp", "accounts:signUp", guarded(&AuthService::signUp, this));
    m_context.post(accounts + "signInWithPassword", "accounts:signInWithPassword",
                   guarded(&AuthService::signInWithPassword, this));
    m_context.post(accounts + "lookup", "accounts:lookup", guarded(&AuthService::lookup, this));
    m_context.post(accounts + "sendOobCode", "accounts:sendOobCode", guarded(&AuthService::sendOobCode, this));
    m_context.post(accounts + "delete", "accounts:delete", guarded(&AuthService::deleteAccount, this));
    m_context.post(R"(/securetoken\.googleapis\.com/v1/token)", "token", guarded(&AuthService::token, this));
    m_context.get(R"(/emulator/v1/projects/([^/]+)/oobCodes)", "emulator:oobCodes",
                  guarded(&AuthService::listOobCodes, this));
    m_context.get(R"(/emulator/action)", "emulator:action", guarded(&AuthService::action, this));
}

// Does nothing when the address already has an account, so seeding twice is harmless. Login times
// stay unset until the first sign-in.
void AuthService::seedAccount(const std::string &email, const std::string &password, bool emailVerified) {
    Store &store = m_context.store();
    store.locked([&] {
        if (store.accountByEmail(email))
            return;
        Account account;
        account.uid = crypto::randomAlphanumeric(28);
        account.email = lowered(email);
        account.passwordHash = Store::hashPassword(password);
        account.emailVerified = emailVerified;
        account.createdAtMillis = account.passwordUpdatedAtMillis = nowMillis();
        store.putAccount(account);
    });
}

void AuthService::signUp(const httplib::Request &request, httplib::Response &response) {
    requireApiKey(request);
    const Json body = jsonBody(request);
    const auto email = textField(body, "email");
    const auto password = textField(body, "password");
    // Anonymous accounts are not served: without an e-mail the answer is MISSING_EMAIL.
    if (email && (!password || password->empty()))
        throw AuthError{400, "MISSING_PASSWORD"};
    if (!email || email->empty())
        throw AuthError{400, "MISSING_EMAIL"};
    if (!plausibleEmail(*email))
        throw AuthError{400, "INVALID_EMAIL"};

    Store &store = m_context.store();
    // The duplicate check and the insert share one locked section, so two sign-ups with one
    // address cannot both create an account.
    const Account account = store.locked([&] {
        if (store.accountByEmail(*email))
            throw AuthError{400, "EMAIL_EXISTS"};
        // Checked after EMAIL_EXISTS, so a taken address is reported first. The minimum counts
        // code points: "ééééé" is 10 bytes but 5, so it is refused.
        if (codePoints(*password) < 6)
            throw AuthError{400, "WEAK_PASSWORD : Password should be at least 6 characters"};
        Account created;
        created.uid = crypto::randomAlphanumeric(28);
        created.email = lowered(*email);
        created.passwordHash = Store::hashPassword(*password);
        created.createdAtMillis = created.passwordUpdatedAtMillis = created.lastLoginAtMillis =
            created.lastRefreshAtMillis = nowMillis();
        store.putAccount(created);
        return created;
    });

    // The same authTime goes into both tokens; token() reissues ID tokens with the grant's
    // authTime, so refreshes keep the original sign-in time.
    const std::int64_t authTime = nowSeconds();
    OrderedJson answer = {{"kind", "identitytoolkit#SignupNewUserResponse"},
                          {"localId", account.uid},
                          {"email", account.email},
                          {"idToken", m_tokens.issueIdToken(account, authTime)},
                          {"refreshToken", m_tokens.issueRefreshToken(account.uid, authTime)},
                          {"expiresIn", std::to_string(m_tokens.lifetimeSeconds())}};
    http::sendJson(response, 200, answer);
}

void AuthService::signInWithPassword(const httplib::Request &request, httplib::Response &response) {
    requireApiKey(request);
    const Json body = jsonBody(request);
    const auto email = textField(body, "email");
    const auto password = textField(body, "password");
    // The e-mail checks come before the password check, so a body missing both gives
    // MISSING_EMAIL.
    if (!email || email->empty())
        throw AuthError{400, "MISSING_EMAIL"};
    if (!plausibleEmail(*email))
        throw AuthError{400, "INVALID_EMAIL"};
    if (!password || password->empty())
        throw AuthError{400, "MISSING_PASSWORD"};

    Store &store = m_context.store();
    // The password is verified outside the lock, and USER_DISABLED is reported only to a caller
    // with the right password.
    auto account = store.accountByEmail(*email);
    if (!account)
        throw AuthError{400, "EMAIL_NOT_FOUND"};
    if (!Store::verifyPassword(*password, account->passwordHash))
        throw AuthError{400, "INVALID_PASSWORD"};
    if (account->disabled)
        throw AuthError{400, "USER_DISABLED"};
    store.locked([&] {
        // Only the login times change; the account may have changed meanwhile.
        if (auto current = store.accountByUid(account->uid)) {
            current->lastLoginAtMillis = current->lastRefreshAtMillis = nowMillis();
            store.putAccount(*current);
            // When the uid is no longer found, the copy read before the lock is kept and answered.
            account = current;
        }
    });

    const std::int64_t authTime = nowSeconds();
    OrderedJson answer = {{"kind", "identitytoolkit#VerifyPasswordResponse"},
                          {"registered", true},
                          {"localId", account->uid},
                          {"email", account->email},
                          {"idToken", m_tokens.issueIdToken(*account, authTime)},
                          {"refreshToken", m_tokens.issueRefreshToken(account->uid, authTime)},
                          {"expiresIn", std::to_string(m_tokens.lifetimeSeconds())}};
    http::sendJson(response, 200, answer);
}

// An absent or empty-string idToken gives MISSING_ID_TOKEN and any other non-string gives
// INVALID_ID_TOKEN. Even a Valid verdict is rechecked against the store, since the account can be
// removed after the token was issued.
Account AuthService::accountForIdToken(const Json &body) const {
    const auto it = body.find("idToken");
    if (it == body.end() || (it->is_string() && it->get<std::string>().empty()))
        throw AuthError{400, "MISSING_ID_TOKEN"};
    if (!it->is_string())
        throw AuthError{400, "INVALID_ID_TOKEN"};
    const Tokens::Verified verified = m_tokens.verifyIdToken(it->get<std::string>());
    switch (verified.verdict) {
    case Tokens::Verdict::Unknown:
        throw AuthError{400, "INVALID_ID_TOKEN"};
    case Tokens::Verdict::Expired:
        throw AuthError{400, "TOKEN_EXPIRED"};
    case Tokens::Verdict::AccountGone:
        throw AuthError{400, "USER_NOT_FOUND"};
    case Tokens::Verdict::Valid:
        break;
    }
    auto account = m_context.store().accountByUid(verified.claims.uid);
    if (!account)
        throw AuthError{400, "USER_NOT_FOUND"};
    return *account;
}

void AuthService::lookup(const httplib::Request &request, httplib::Response &response) {
    requireApiKey(request);
    const Account account = accountForIdToken(jsonBody(request));

    // The emulator also answers passwordHash and salt; a client never needs them.
    OrderedJson user = {{"localId", account.uid},
                        {"lastLoginAt", std::to_string(account.lastLoginAtMillis)},
                        {"emailVerified", account.emailVerified},
                        {"email", account.email},
                        {"passwordUpdatedAt", account.passwordUpdatedAtMillis},
                        {"validSince", std::to_string(account.createdAtMillis / 1000)},
                        {"createdAt", std::to_string(account.createdAtMillis)},
                        {"providerUserInfo",
                         OrderedJson::array({{{"providerId", "password"},
                                              {"email", account.email},
                                              {"federatedId", account.email},
                                              {"rawId", account.email}}})},
                        {"lastRefreshAt", isoMillis(account.lastRefreshAtMillis)}};
    // The disabled field appears only when it is true.
    if (account.disabled)
        user["disabled"] = true;
    http::sendJson(response, 200,
                   {{"kind", "identitytoolkit#GetAccountInfoResponse"}, {"users", OrderedJson::array({user})}});
}

void AuthService::sendOobCode(const httplib::Request &request, httplib::Response &response) {
    requireApiKey(request);
    const Json body = jsonBody(request);
    const auto requestType = textField(body, "requestType");
    if (!requestType || requestType->empty())
        throw AuthError{400, "MISSING_REQ_TYPE"};
    // The full list separates the two errors: an unknown type is a payload error, while a known
    // type other than PASSWORD_RESET is OPERATION_NOT_ALLOWED.
    static const std::vector<std::string> knownTypes = {
        "OOB_REQ_TYPE_UNSPECIFIED", "PASSWORD_RESET", "OLD_EMAIL_AGREE", "NEW_EMAIL_ACCEPT", "VERIFY_EMAIL",
        "RECOVER_EMAIL", "EMAIL_SIGNIN", "VERIFY_AND_CHANGE_EMAIL", "REVERT_SECOND_FACTOR_ADDITION"};
    if (std::find(knownTypes.begin(), knownTypes.end(), *requestType) == knownTypes.end())
        throw invalidPayload("/requestType must be equal to one of the allowed values");
    if (*requestType != "PASSWORD_RESET")
        throw AuthError{400, "OPERATION_NOT_ALLOWED : only PASSWORD_RESET is served"};
    const auto email = textField(body, "email");
    if (!email || email->empty())
        throw AuthError{400, "MISSING_EMAIL"};
    // The answer and the code carry the stored address, not the caller's spelling.
    const auto account = m_context.store().accountByEmail(*email);
    if (!account)
        throw AuthError{400, "EMAIL_NOT_FOUND"};

    OobCode code;
    code.email = account->email;
    code.requestType = "PASSWORD_RESET";
    code.oobCode = crypto::randomAlphanumeric(54);
    // Like the emulator, the link carries a placeholder key, never the caller's.
    code.oobLink = m_context.baseUrl() + "/emulator/action?mode=resetPassword&lang=en&oobCode=" + code.oobCode +
                   "&apiKey=fake-api-key";
    m_context.noteSecret(code.oobCode);
    m_context.store().addOobCode(code);
    // The mailed link adds a newPassword placeholder that action() refuses until the reader
    // replaces it.
    m_context.sendMail(code.email, "Reset your password", code.oobLink + "&newPassword=NEW_PASSWORD_HERE");

    http::sendJson(response, 200,
                   {{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"}, {"email", account->email}});
}

void AuthService::deleteAccount(const httplib::Request &request, httplib::Response &response) {
    requireApiKey(request);
    const Account account = accountForIdToken(jsonBody(request));
    // After removal, accountForIdToken gives USER_NOT_FOUND for this account's tokens, and token()
    // gives INVALID_REFRESH_TOKEN.
    m_context.store().removeAccount(account.uid);
    http::sendJson(response, 200, {{"kind", "identitytoolkit#DeleteAccountResponse"}});
}

void AuthService::token(const httplib::Request &request, httplib::Response &response) {
    requireApiKey(request);
    std::optional<std::string> grantType;
    std::optional<std::string> refreshToken;
    // Accepts a form body or JSON. In JSON the snake_case name is used when present, otherwise the
    // camelCase one.
    if (http::isFormBody(request)) {
        const auto form = http::parseForm(request.body);
        if (!form)
            throw invalidPayload("the form body is not valid", "parseError");
        if (const auto it = form->find("grant_type"); it != form->end())
            grantType = it->second;
        if (const auto it = form->find("refresh_token"); it != form->end())
            refreshToken = it->second;
    } else {
        const Json body = jsonBody(request);
        grantType = textField(body, body.contains("grant_type") ? "grant_type" : "grantType");
        const char *name = body.contains("refresh_token") ? "refresh_token" : "refreshToken";
        // A non-string refresh token gives INVALID_REFRESH_TOKEN here, before textField could
        // answer with a payload error; a numeric grant type is still read as its text.
        if (body.contains(name) && !body[name].is_string())
            throw AuthError{400, "INVALID_REFRESH_TOKEN"};
        refreshToken = textField(body, name);
    }
    if (!grantType || grantType->empty())
        throw AuthError{400, "MISSING_GRANT_TYPE"};
    if (*grantType != "refresh_token")
        throw AuthError{400, "INVALID_GRANT_TYPE"};
    if (!refreshToken || refreshToken->empty())
        throw AuthError{400, "MISSING_REFRESH_TOKEN"};

    // The grant gives the uid and the original authTime; an unrecognised token gives
    // INVALID_REFRESH_TOKEN.
    const auto grant = m_tokens.refreshGrant(*refreshToken);
    if (!grant)
        throw AuthError{400, "INVALID_REFRESH_TOKEN"};
    Store &store = m_context.store();
    // The refresh time is written under the lock; an account no longer found yields nullopt and so
    // INVALID_REFRESH_TOKEN.
    const auto account = store.locked([&]() -> std::optional<Account> {
        auto current = store.accountByUid(grant->uid);
        if (current) {
            current->lastRefreshAtMillis = nowMillis();
            store.putAccount(*current);
        }
        return current;
    });
    if (!account)
        throw AuthError{400, "INVALID_REFRESH_TOKEN"};
    // The refresh time is already written when a disabled account is refused.
    if (account->disabled)
        throw AuthError{400, "USER_DISABLED"};

    // The refresh token stays the same, as the emulator answers it.
    const std::string idToken = m_tokens.issueIdToken(*account, grant->authTime);
    OrderedJson answer = {{"id_token", idToken},
                          {"access_token", idToken},
                          {"expires_in", std::to_string(m_tokens.lifetimeSeconds())},
                          {"refresh_token", *refreshToken},
                          {"token_type", "Bearer"},
                          {"user_id", account->uid},
                          {"project_id", "000000000000"}};
    http::sendJson(response, 200, answer);
}

void AuthService::listOobCodes(const httplib::Request &request, httplib::Response &response) {
    OrderedJson codes = OrderedJson::array();
    // A different project gets an empty list, not an error. Neither this route nor action() asks
    // for an API key.
    if (request.matches[1] == m_context.options().projectId) {
        for (const OobCode &code : m_context.store().oobCodes())
            codes.push_back({{"email", code.email},
                             {"requestType", code.requestType},
                             {"oobCode", code.oobCode},
                             {"oobLink", code.oobLink}});
    }
    http::sendJson(response, 200, {{"oobCodes", codes}});
}

void AuthService::action(const httplib::Request &request, httplib::Response &response) {
    const auto page = [&](int status, const std::string &text) {
        http::sendHtmlPage(response, status, "Tremolark stand-in", "<p>" + http::escapeHtml(text) + "</p>");
    };
    const auto mode = http::queryValue(request, "mode");
    const auto code = http::queryValue(request, "oobCode");
    const auto newPassword = http::queryValue(request, "newPassword");
    // The link is checked before the store is touched; a missing or placeholder password leaves
    // the code in the store for a second try.
    if (!mode || *mode != "resetPassword" || !code || code->empty())
        return page(400, "This link is not one this server made.");
    if (!newPassword || *newPassword == "NEW_PASSWORD_HERE" || codePoints(*newPassword) < 6)
        return page(400, "Put a new password of at least 6 characters in place of NEW_PASSWORD_HERE in the link.");

    Store &store = m_context.store();
    const bool changed = store.locked([&] {
        // The code is taken under the lock before the later checks, so it is taken even when the
        // account has since gone.
        const auto taken = store.takeOobCode(*code);
        if (!taken || taken->requestType != "PASSWORD_RESET")
            return false;
        auto account = store.accountByEmail(taken->email);
        if (!account)
            return false;
        // Only the hash and its update time change; tokens already issued keep working.
        account->passwordHash = Store::hashPassword(*newPassword);
        account->passwordUpdatedAtMillis = nowMillis();
        store.putAccount(*account);
        return true;
    });
    if (!changed)
        return page(400, "This link has expired or was already used.");
    page(200, "Your password has been changed. You can now sign in with it.");
}

}  // namespace devserver

#pragma once

#include "devserver/dev_server.h"
#include "devserver/tokens.h"

namespace devserver {

// The Identity Toolkit and Secure Token subset, and the emulator's out-of-band code list,
// answering with the official Auth emulator's bodies and error messages.
class AuthService {
public:
    AuthService(Context &context, Tokens &tokens);

    void registerRoutes();
    // Adds the account unless its e-mail is taken.
    void seedAccount(const std::string &email, const std::string &password, bool emailVerified);

private:
    void signUp(const httplib::Request &request, httplib::Response &response);
    void signInWithPassword(const httplib::Request &request, httplib::Response &response);
    void lookup(const httplib::Request &request, httplib::Response &response);
    void sendOobCode(const httplib::Request &request, httplib::Response &response);
    void deleteAccount(const httplib::Request &request, httplib::Response &response);
    void token(const httplib::Request &request, httplib::Response &response);
    void listOobCodes(const httplib::Request &request, httplib::Response &response);
    void action(const httplib::Request &request, httplib::Response &response);

    // The account behind a request's idToken, or the Identity Toolkit error for it.
    Account accountForIdToken(const nlohmann::json &body) const;

    Context &m_context;
    Tokens &m_tokens;
};

}  // namespace devserver

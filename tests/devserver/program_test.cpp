/*
 * Runs the dev server as a separate program through the Program helper and checks its command
 * line. It covers the printed port, the demo password and project options, shutdown with exit code
 * 0, and refusals with their exit codes and messages. signInDemo registers the password and any
 * tokens it receives with SecretScan, so they are looked for in the program's log.
 */
#include "devserver_support.h"

#include "support/secret_scan.h"

namespace devserver::testing {
namespace {

// The password and the session's tokens are secrets of the run: the scan looks for them in
// the program's log too.
Answer signInDemo(int port, const std::string &password) {
    tremolark::testing::SecretScan::addSecret(password, "password");
    Http http("127.0.0.1", port);
    const Answer answer =
        http.post(kAccounts + "signInWithPassword" + kKey, {{"email", "demo@tremolark.test"}, {"password", password}});
    if (answer.status == 200) {
        tremolark::testing::SecretScan::addSecret(answer.json().value("idToken", ""), "ID token");
        tremolark::testing::SecretScan::addSecret(answer.json().value("refreshToken", ""), "refresh token");
    }
    return answer;
}

TEST(DevServerProgram, ServesOnThePortItPrintsAndStopsOnSigterm) {
    // With port 0 the program picks a free port and reports it, and port() reads that value back.
    Program program({"--port", "0", "--demo-password", "local-only-pass"});
    ASSERT_GT(program.port(), 0) << program.output();
    EXPECT_EQ(signInDemo(program.port(), "local-only-pass").status, 200);
    // The default password is refused, which shows --demo-password replaced it rather than adding
    // a second one.
    EXPECT_EQ(signInDemo(program.port(), Options().demoPassword).message(), "INVALID_PASSWORD");
    EXPECT_EQ(program.stop(), 0);
    EXPECT_NE(program.output().find("stopping"), std::string::npos);
    // The password given on the command line must never appear in the program's output.
    EXPECT_EQ(program.output().find("local-only-pass"), std::string::npos);
}

TEST(DevServerProgram, NoDemoLeavesTheAccountsEmpty) {
    Program program({"--port", "0", "--no-demo", "--project", "demo-other"});
    ASSERT_GT(program.port(), 0) << program.output();
    EXPECT_EQ(signInDemo(program.port(), Options().demoPassword).message(), "EMAIL_NOT_FOUND");
    EXPECT_NE(program.output().find("(project demo-other)"), std::string::npos);
}

TEST(DevServerProgram, RefusesWhatItCannotServe) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--host", "0.0.0.0", "--port", "0"}, 1, "loopback addresses only"},
        {{"--port", "99999"}, 2, "--port takes"},
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"--demo-password", "short"}, 2, "at least 6 characters"},
    };
    for (const Case &c : cases) {
        Program program(c.arguments);
        // A port of 0 means the program never reported a listening port.
        EXPECT_EQ(program.port(), 0);
        EXPECT_EQ(program.stop(), c.exitCode) << c.says;
        EXPECT_NE(program.output().find(c.says), std::string::npos) << program.output();
    }
}

}  // namespace
}  // namespace devserver::testing

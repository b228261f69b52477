// The secret scan that every test executable runs at its end.

#include "support/secret_scan.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>

namespace {

using tremolark::testing::SecretScan;

constexpr char kChildVariable[] = "TREMOLARK_SECRET_SCAN_CHILD";
constexpr char kPrintedToken[] = "child-id-token-5e0b8c1d9a";
constexpr char kPrintedPassword[] = "child-password-77f2c4";
constexpr char kKeptSecret[] = "child-kept-secret-31aa09";

// Runs only as the child of the test below: one secret on stdout, one written straight to
// file descriptor 2, one kept to itself.
TEST(SecretScanChild, PrintsSecrets) {
    if (qEnvironmentVariable(kChildVariable) != QLatin1String("1"))
        GTEST_SKIP() << "runs as a child process of SecretScanTest";
    SecretScan::addSecret(kPrintedToken, "ID token");
    SecretScan::addSecret(kPrintedPassword, "password");
    SecretScan::addSecret(kKeptSecret, "refresh token");
    std::cout << "token " << kPrintedToken << std::endl;
    const std::string line = std::string("password ") + kPrintedPassword + "\n";
    ASSERT_EQ(::write(STDERR_FILENO, line.data(), line.size()), ssize_t(line.size()));
}

TEST(SecretScanTest, PrintedSecretsFailTheRunAndAreNotRepeated) {
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SecretScanChild.PrintsSecrets")});
    ASSERT_TRUE(child.waitForFinished(20000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();

    EXPECT_NE(child.exitCode(), 0);
    // Output still passes through, and the report names kinds, never the secrets.
    EXPECT_EQ(output.count(kPrintedToken), 1);
    EXPECT_EQ(output.count(kPrintedPassword), 1);
    EXPECT_EQ(output.count(kKeptSecret), 0);
    EXPECT_TRUE(output.contains("Secret scan: the output holds 1 occurrence(s) of a secret (ID token)"));
    EXPECT_TRUE(output.contains("Secret scan: the output holds 1 occurrence(s) of a secret (password)"));
    EXPECT_FALSE(output.contains("(refresh token)"));
}

}  // namespace

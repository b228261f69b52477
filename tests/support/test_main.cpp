#include "support/secret_scan.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Looks for the run's secrets in its output once every test has run.
class SecretScanEnvironment : public ::testing::Environment {
public:
    void TearDown() override { tremolark::testing::SecretScan::check(); }
};

}  // namespace

int main(int argc, char **argv) {
    tremolark::testing::SecretScan::start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SecretScanEnvironment);
    const int status = RUN_ALL_TESTS();
    tremolark::testing::SecretScan::stop();
    return status;
}

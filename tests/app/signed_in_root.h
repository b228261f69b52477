#pragma once

#include "support/await.h"
#include "auth_harness.h"

#include "providers/music_generation_provider.h"
#include "screens/app_initializer.h"
#include "screens/main_app_screen.h"
#include "tremolark_app.h"

#include <functional>
#include <memory>

// A signed-in user on the generation screen of a real root, against the stand-in, with a
// generation service on short timings.
class SignedInRoot : public AuthHarness {
protected:
    // Builds the root for a Firebase-verified user remembered from an earlier run; `adjust`
    // sees the generation service before the root takes it.
    void startSignedIn(const char *email, std::function<void(tremolark::MusicGenerationProvider &)> adjust = {}) {
        using namespace std::chrono_literals;
        addAccount(email, true);
        rememberSignedIn(email);
        root = std::make_unique<tremolark::TremolarkApp>(tremolark::TremolarkApp::ServiceFactories{
            [this] { return std::make_unique<tremolark::AuthProvider>(fastTimings(), backendSettings()); },
            [this, adjust = std::move(adjust)] {
                auto generation = std::make_unique<tremolark::MusicGenerationProvider>(
                    backendSettings(), tremolark::GenerationTimings{20ms, 20s});
                if (adjust)
                    adjust(*generation);
                return generation;
            }});
        root->resize(1280, 800);
        root->show();
        ASSERT_TRUE(tremolark::testing::waitUntil([&] { return screen() != nullptr; }));
    }

    void TearDown() override {
        root.reset();
        // Request clients go with deleteLater; their connections would hold the stand-in's stop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AuthHarness::TearDown();
    }

    tremolark::MainAppScreen *screen() const {
        return qobject_cast<tremolark::MainAppScreen *>(root->router()->currentScreen());
    }
    tremolark::MusicGenerationProvider &generation() { return root->musicGenerationProvider(); }

    template <typename T = QWidget>
    T *find(const QString &name) const {
        T *found = root->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << "no " << name.toStdString();
        return found;
    }

    std::unique_ptr<tremolark::TremolarkApp> root;
};

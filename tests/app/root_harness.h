#pragma once

#include "auth_harness.h"
#include "support/await.h"
#include "screens/app_initializer.h"
#include "screens/login_screen.h"
#include "tremolark_app.h"

#include <QTest>

#include <memory>

// The whole application window against the stand-in: a root whose account service runs on
// short timings, and ways to see which screen the router shows.
class RootHarness : public AuthHarness {
protected:
    enum class Opening {
        AtOnce,            // shown as soon as it is made
        AsTheProgramDoes,  // shown from the event loop, after what was posted while it was made
    };

    std::unique_ptr<tremolark::TremolarkApp> makeRoot(tremolark::AuthTimings timings = fastTimings(),
                                                      Opening opening = Opening::AtOnce) {
        auto root = std::make_unique<tremolark::TremolarkApp>(tremolark::TremolarkApp::ServiceFactories{
            [this, timings] { return std::make_unique<tremolark::AuthProvider>(timings, backendSettings()); }, {}});
        root->resize(1000, 800);
        if (opening == Opening::AtOnce)
            root->show();
        else
            root->showAfterPendingEvents();
        return root;
    }

    template <typename Screen>
    static Screen *shown(tremolark::TremolarkApp &root) {
        return qobject_cast<Screen *>(root.router()->currentScreen());
    }

    template <typename Screen>
    static Screen *waitFor(tremolark::TremolarkApp &root) {
        (void)tremolark::testing::waitUntil([&] { return shown<Screen>(root) != nullptr; });
        return shown<Screen>(root);
    }
};

/*
 * Tests NoticeArea inside a shown 800×600 host window. Notices queue and show one at a time for
 * their own durations, removeAll drops both the shown and the queued ones, the area sits at the
 * bottom centre, and each notice takes its colour. ShownNotices records every notice from the
 * noticeShown signal as it appears, so the checks do not depend on catching a short notice while
 * it is still on screen.
 */
#include "qt_printers.h"
#include "support/await.h"
#include "utils/app_theme.h"
#include "widgets/activity_spinner.h"
#include "widgets/notice_area.h"

#include <QLabel>
#include <QTest>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tremolark::Notice;
using tremolark::NoticeArea;
using tremolark::NoticeColor;
using tremolark::testing::waitUntil;

namespace {

// A real top-level window with the area as its child. It is shown so that isVisible and geometry
// on the area mean what they would on screen.
struct NoticeHost {
    QWidget window;
    NoticeArea *area = new NoticeArea(&window);
    NoticeHost() {
        window.resize(800, 600);
        window.show();
    }
    // Empty while the area is hidden, so a finished queue reads as no text rather than the label's
    // stale last text.
    QString shownText() const {
        return area->isVisible() ? area->findChild<QLabel *>(QStringLiteral("noticeText"))->text() : QString();
    }
    // False both when no spinner child exists and when one exists but is hidden.
    bool spinnerShown() const {
        auto *spinner = area->findChild<tremolark::ActivitySpinner *>();
        return spinner && spinner->isVisible();
    }
};

// Each notice as it came up: its text and whether a spinner stood in front of it. Recorded
// at the moment it shows, so that a short notice is seen however late the test looks.
struct ShownNotices {
    std::vector<std::pair<QString, bool>> shown;
    // The area is the connection's context, so the connection ends when the area is destroyed.
    explicit ShownNotices(const NoticeHost &host) {
        QObject::connect(host.area, &NoticeArea::noticeShown, host.area,
                         [this, &host](const QString &text) { shown.emplace_back(text, host.spinnerShown()); });
    }
};

}  // namespace

TEST(NoticeArea, ShowsNoticesOneAfterAnotherForTheirDurations) {
    NoticeHost host;
    ShownNotices notices(host);
    // The fourth field turns the spinner on. Only the second notice sets it, so the expected list
    // also proves the spinner is switched off again for the third.
    host.area->showNotice({QStringLiteral("first"), NoticeColor::Success, 60ms});
    host.area->showNotice({QStringLiteral("second"), NoticeColor::Failure, 60ms, true});
    host.area->showNotice({QStringLiteral("third"), NoticeColor::Neutral, 60ms});

    // The first notice shows at once, within showNotice itself, while the other two wait; hence
    // waiting() is 2.
    EXPECT_EQ(host.shownText(), QStringLiteral("first"));
    EXPECT_FALSE(host.spinnerShown());
    EXPECT_EQ(host.area->waiting(), 2u);

    // Three 60 ms notices take about 180 ms in all before the area hides. The result is asserted,
    // so the test stops here if the area never hides.
    ASSERT_TRUE(waitUntil([&] { return !host.area->isVisible(); }));
    const std::vector<std::pair<QString, bool>> expected = {
        {QStringLiteral("first"), false}, {QStringLiteral("second"), true}, {QStringLiteral("third"), false}};
    EXPECT_EQ(notices.shown, expected) << "a spinner belongs to its own notice only";
    EXPECT_FALSE(host.area->current().has_value());
    EXPECT_EQ(host.area->waiting(), 0u);
}

TEST(NoticeArea, RemoveAllDropsTheShownAndTheWaitingNotices) {
    NoticeHost host;
    // 30 s durations mean nothing expires on its own during the test, so only removeAll can clear
    // these notices.
    host.area->showNotice({QStringLiteral("Deleting account..."), NoticeColor::Neutral, 30s, true});
    host.area->showNotice({QStringLiteral("queued"), NoticeColor::Neutral, 30s});

    host.area->removeAll();
    EXPECT_FALSE(host.area->isVisible());
    EXPECT_EQ(host.area->waiting(), 0u);

    // The area is usable again at once, and nothing old comes back after it.
    ShownNotices notices(host);
    host.area->showNotice({QStringLiteral("😺 Account deleted successfully!"), NoticeColor::Success, 50ms});
    EXPECT_EQ(host.shownText(), QStringLiteral("😺 Account deleted successfully!"));
    ASSERT_TRUE(waitUntil([&] { return !host.area->isVisible(); }));
    EXPECT_EQ(notices.shown.size(), 1u);
    EXPECT_FALSE(host.area->current().has_value());
}

TEST(NoticeArea, SitsAtTheBottomCentreAndFollowsTheWindowSize) {
    NoticeHost host;
    host.area->showNotice({QStringLiteral("a notice"), NoticeColor::Neutral, 30s});
    // The bottom edge stays inside the window, the top is below the window's midline, and the
    // horizontal centre is within 2 px of the middle. At 800 px wide that is 400 ± 2, and 600 ± 2
    // after the resize.
    auto check = [&] {
        const QRect box = host.area->geometry();
        EXPECT_LE(box.bottom(), host.window.height());
        EXPECT_GT(box.top(), host.window.height() / 2);
        EXPECT_NEAR(box.center().x(), host.window.width() / 2, 2);
    };
    check();
    host.window.resize(1200, 900);
    // Delivers the pending resize so the area can reposition before the second check.
    QCoreApplication::processEvents();
    check();
}

// Green marks success and red failure; the text stays white on each, also when a notice of
// another kind follows.
TEST(NoticeArea, TakesTheColourOfEachNoticeItShows) {
    // The theme is applied before colors() is read and before the area is built, so the area
    // paints with the same scheme the expectations come from.
    tremolark::AppTheme::applyToApplication();
    const tremolark::ColorScheme &c = tremolark::AppTheme::colors();
    NoticeHost host;
    const struct {
        NoticeColor color;
        QColor expected;
    } cases[] = {{NoticeColor::Success, c.success}, {NoticeColor::Failure, c.error}, {NoticeColor::Neutral, c.inverseSurface}};
    for (const auto &test : cases) {
        // Clears the previous 30 s notice. Without this the new notice would wait behind it, and
        // the sampled pixel would still show the old colour.
        host.area->removeAll();
        host.area->showNotice({QStringLiteral("a notice"), test.color, 30s});
        // Samples a point 6 px in from the left edge at half height, inside the notice background.
        // rgb() drops alpha, so only the colour is compared.
        const QColor shown = host.area->grab().toImage().pixelColor(6, host.area->height() / 2);
        EXPECT_EQ(shown.rgb(), test.expected.rgb()) << shown.name().toStdString();
        EXPECT_EQ(host.area->findChild<QLabel *>(QStringLiteral("noticeText"))->palette().color(QPalette::WindowText),
                  QColor(Qt::white));
    }
}

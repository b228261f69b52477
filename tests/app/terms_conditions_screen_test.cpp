/*
 * Tests the terms and conditions page pushed onto a TremolarkApp root whose router shows its
 * placeholder, since Firebase is not initialised here. TermsOnRoot sizes and shows the root, waits
 * for exposure, pushes a new page and tracks it with a QPointer. Child lookups go through that
 * pointer and return null once the page is deleted. The tests check the headings and fixed
 * controls, that only the card's scroll area moves in a low window, and that both closing buttons
 * pop the page off the root.
 */
#include "support/await.h"
#include "log_capture.h"
#include "screens/terms_conditions_screen.h"
#include "screens/app_initializer.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using tremolark::TermsConditionsScreen;
using tremolark::TremolarkApp;

namespace {

// A root (its router shows the placeholder: no Firebase here) with the terms pushed on it.
struct TermsOnRoot {
    // The window is exposed before the push, so the geometry checks later read laid-out sizes
    // rather than unshown defaults.
    explicit TermsOnRoot(QSize size) {
        root.resize(size);
        root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
        terms = new TermsConditionsScreen;
        root.push(terms);
    }

    template <typename T>
    T *child(const char *name) {
        // Guarded by the QPointer: once the page has been deleted this returns nullptr instead of
        // searching a dead object.
        return terms ? terms->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

    // Whether the widget is on screen, whole, inside the window.
    bool wholeInWindow(const QWidget *w) const {
        // The widget's rectangle in root coordinates. For example, a 100x30 button at (600, 400)
        // in a 700x420 window reaches row 429 and fails contains, so it counts as not whole.
        const QRect r(w->mapTo(&root, QPoint(0, 0)), w->size());
        return w->isVisible() && root.rect().contains(r);
    }

    LogCapture log;
    TremolarkApp root;
    // QPointer so that the tests can observe the page being deleted after it closes.
    QPointer<TermsConditionsScreen> terms;
};

}  // namespace

TEST(TermsConditionsScreen, NineSectionsInOrderUnderTheTitle) {
    TermsOnRoot page(QSize(1000, 800));
    QStringList headings;
    for (const QLabel *label : page.terms->findChildren<QLabel *>(QStringLiteral("termsSectionHeading")))
        headings << label->text();
    // Nine headings, compared in two slices around the fourth; that one's text comes from
    // sections() and is only checked to start with "2. ".
    ASSERT_EQ(headings.size(), 9);
    EXPECT_EQ(headings.mid(0, 4), (QStringList{QStringLiteral("Effective Date"), QStringLiteral("Application Owner"),
                                               QStringLiteral("1. Software License and Intellectual Property"),
                                               TermsConditionsScreen::sections()[3].heading}));
    EXPECT_TRUE(headings[3].startsWith(QStringLiteral("2. ")));
    EXPECT_EQ(headings.mid(4), (QStringList{QStringLiteral("3. License and Rights to Generated Music"),
                                            QStringLiteral("5. Service Terms and Software Licensing"),
                                            QStringLiteral("6. Prohibited Uses"),
                                            QStringLiteral("7. GDPR DATA PROTECTION & PRIVACY POLICY"),
                                            QStringLiteral("7. Contact Information")}));
    EXPECT_EQ(TermsConditionsScreen::sections()[0].body, QStringLiteral("January 1, 2025"));

    EXPECT_EQ(page.child<QLabel>("termsTitle")->text(), QStringLiteral("Terms and License Agreement"));
    EXPECT_EQ(page.child<QLabel>("termsFooterLine")->text(),
              QStringLiteral("By using Moss Wren's Tremolark, you agree to these terms."));
    EXPECT_TRUE(page.child<QLabel>("termsFooterLine")->font().italic());
    auto *understand = page.child<QPushButton>("termsUnderstandButton");
    EXPECT_EQ(understand->text(), QStringLiteral("I Understand"));
    EXPECT_EQ(understand->styleSheet(), tremolark::AppTheme::primaryButtonStyle());
    EXPECT_EQ(understand->width(), page.child<QWidget>("termsCard")->width()) << "across the page";
    EXPECT_EQ(page.child<QToolButton>("termsBackButton")->accessibleName(), QStringLiteral("Back"));
}

TEST(TermsConditionsScreen, InALowWindowOnlyTheCardScrolls) {
    TermsOnRoot page(QSize(700, 420));
    auto *scroll = page.child<QScrollArea>("termsScrollArea");
    ASSERT_NE(scroll, nullptr);
    QScrollBar *bar = scroll->verticalScrollBar();
    // With a zero maximum, both positions in the loop below would be the same, and the test would
    // prove nothing about scrolling.
    ASSERT_GT(bar->maximum(), 0) << "the sections are taller than the card";

    const char *fixed[] = {"termsTitle", "termsBackButton", "termsFooterLine", "termsUnderstandButton"};
    // At the top and at the bottom of the scroll range, each of the four fixed controls must lie
    // wholly inside the window, so none of them scrolls with the sections.
    for (int position : {0, bar->maximum()}) {
        bar->setValue(position);
        // Lets the scroll and any relayout take effect before the geometry is read.
        QCoreApplication::processEvents();
        for (const char *name : fixed)
            EXPECT_TRUE(page.wholeInWindow(page.child<QWidget>(name))) << name << " at scroll " << position;
    }
    // The page keys scroll it from either closing button: the area itself is no Tab stop.
    EXPECT_FALSE(scroll->focusPolicy() & Qt::TabFocus);
    // Starting from zero makes PageDown's effect visible as any positive value; End, sent to the
    // other button, must then reach the maximum.
    bar->setValue(0);
    QTest::keyClick(page.child<QWidget>("termsUnderstandButton"), Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    QTest::keyClick(page.child<QWidget>("termsBackButton"), Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The last section can be reached.
    const QList<QLabel *> bodies = page.terms->findChildren<QLabel *>(QStringLiteral("termsSectionBody"));
    const QWidget *last = bodies.last();
    // The last body's rectangle in viewport coordinates; after End it must overlap the visible
    // part of the viewport.
    const QRect lastInViewport(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(lastInViewport));
}

TEST(TermsConditionsScreen, BackArrowAndIUnderstandBothCloseThePage) {
    // A fresh root and page for each control, because the click closes the page it is on.
    for (const char *control : {"termsBackButton", "termsUnderstandButton"}) {
        TermsOnRoot page(QSize(900, 700));
        ASSERT_EQ(page.root.topScreen(), page.terms.data());
        QTest::mouseClick(page.child<QAbstractButton>(control), Qt::LeftButton);
        // After the pop, the router is on top of the root again.
        EXPECT_EQ(page.root.topScreen(), static_cast<QWidget *>(page.root.router())) << control;
        // The page is not gone at the moment of the click, so the QPointer is polled until it
        // becomes null.
        EXPECT_TRUE(tremolark::testing::waitUntil([&] { return page.terms.isNull(); })) << "the closed page goes";
    }
}

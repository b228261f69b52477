/*
 * Tests the results side of the generation screen in a full signed-in root. The fixture gives each
 * test a fresh downloads folder, records the URLs the pane would open, and records every notice
 * text. Tests either put the provider into a chosen state directly through
 * MusicGenerationProviderPeer::show or run a real job against the server. They then check which
 * single view is visible, what each row's model data holds, how a row's button changes from
 * download to open-folder, and how rows and buttons appear on the accessibility tree.
 */
#include "support/await.h"
#include "support/faults.h"
#include "support/provider_peer.h"
#include "accessible_tree.h"
#include "signed_in_root.h"

#include "providers/music_generation_provider.h"
#include "screens/app_initializer.h"
#include "screens/main_app_screen.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "widgets/notice_area.h"
#include "widgets/results_pane.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using tremolark::FileActionButton;
using tremolark::GeneratedFilesModel;
using tremolark::MusicGenerationProviderPeer;
using tremolark::ResultsPane;
using tremolark::TremolarkApp;
using tremolark::testing::waitUntil;

namespace {

constexpr const char *kEmail = "ida@example.com";

// The order here sets the join order in shownView.
const QStringList kViews = {"generationProgressView", "generationErrorView", "generatedFilesList", "emptyResultsView"};

}  // namespace

// The generation screen of a signed-in user in a real root against the stand-in; downloads go
// to a temporary Downloads folder and folder launches are recorded, not made.
class ResultsPaneTest : public SignedInRoot {
protected:
    // A fatal failure inside the base SetUp only returns from that function, so it is checked here
    // before building on a half-made root.
    void SetUp() override {
        AuthHarness::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_home.isValid());
        // The space in the folder name is deliberate: a later test checks that it reaches the
        // launched URL encoded as %20.
        ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral("My Downloads")));
        m_downloads = QDir::toNativeSeparators(m_home.filePath(QStringLiteral("My Downloads")));
        // The callback configures the provider while the root is built. Its first folder function
        // returns this test's downloads path; the second returns an empty string.
        startSignedIn(kEmail, [this](tremolark::MusicGenerationProvider &generation) {
            generation.setUserFolders({[this] { return m_downloads; }, [] { return QString(); }});
        });
        if (HasFatalFailure())
            return;
        // The pane appears only once the signed-in screen is built, so the test waits for it
        // before replacing the launcher.
        ASSERT_TRUE(waitUntil([&] { return root->findChild<ResultsPane *>(QStringLiteral("resultsPane")) != nullptr; }));
        // Records folder launches instead of opening anything on the machine.
        pane()->setUrlLauncher([this](const QUrl &url) { m_launched << url; });
        // What the user is told, in order.
        QObject::connect(&root->notices(), &tremolark::NoticeArea::noticeShown,
                         [this](const QString &text) { m_notices << text; });
    }

    ResultsPane *pane() const { return root->findChild<ResultsPane *>(QStringLiteral("resultsPane")); }

    QString text(const char *name) const { return find<QLabel>(QString::fromLatin1(name))->text(); }

    // The one view on screen.
    QString shownView() const {
        // Joins every visible view name with '+'. Two views showing at once therefore give, for
        // example, "generationErrorView+generatedFilesList", which matches no single expected
        // name, and no visible view gives an empty string.
        QStringList shown;
        for (const QString &name : kViews)
            if (find(name)->isVisible())
                shown << name;
        return shown.join(QLatin1Char('+'));
    }

    // Runs a stand-in job to its two result files.
    void completeJob() {
        // The job runs against the server and is awaited to its end. Its ASSERTs only leave this
        // helper, so each caller checks HasFatalFailure afterwards.
        QCoro::Task<> job = generation().generateMusic(QStringLiteral("Classical"), QStringLiteral("Mozart, Wolfgang Amadeus"),
                                                       QStringLiteral("Keyboard"), 1.0, 50, 0.95);
        tremolark::testing::await(std::move(job));
        ASSERT_EQ(generation().generatedFiles().size(), 2);
        ASSERT_EQ(shownView(), QStringLiteral("generatedFilesList"));
    }

    // Null for a row whose button does not exist because the row is out of view (see the long-list
    // test).
    FileActionButton *button(int row) const { return pane()->list()->buttonAt(row); }

    QTemporaryDir m_home;
    QString m_downloads;
    QList<QUrl> m_launched;
    QStringList m_notices;
};

TEST_F(ResultsPaneTest, TheFirstMatchingStateChoosesTheView) {
    using State = MusicGenerationProviderPeer::State;
    struct Case {
        const char *what;
        State state;
        const char *view;
    };
    // Priority is running job, then error, then files, then empty. The error field is optional, so
    // QString("") is an error that is present, while {} means no error at all.
    const Case cases[] = {
        {"nothing yet", {}, "emptyResultsView"},
        {"a running job wins over an error and files", {true, "🎼 working", "it broke", {"a.mid"}}, "generationProgressView"},
        {"a running job alone", {true, "🎼 working", {}, {}}, "generationProgressView"},
        {"an error wins over files", {false, "", "it broke", {"a.mid"}}, "generationErrorView"},
        {"an empty error text still counts", {false, "", QString(""), {}}, "generationErrorView"},
        {"files", {false, "done", {}, {"a.mid", "b.png"}}, "generatedFilesList"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MusicGenerationProviderPeer::show(generation(), c.state);
        EXPECT_EQ(shownView(), QString::fromLatin1(c.view));
        // The Clear button follows only whether there are files, even when another view wins, as
        // in the running-job case that has a file.
        EXPECT_EQ(find(QStringLiteral("clearFilesButton"))->isVisible(), !c.state.files.isEmpty());
        if (c.state.generating) {
            EXPECT_EQ(text("generationStatusText"), c.state.status);
        }
        if (QString::fromLatin1(c.view) == QLatin1String("generationErrorView")) {
            EXPECT_EQ(text("generationErrorMessage"), *c.state.error);
        }
    }

    // The texts of each view, as they stand.
    MusicGenerationProviderPeer::show(generation(), {});
    EXPECT_EQ(text("emptyResultsTitle"), QStringLiteral("No files generated yet"));
    EXPECT_EQ(text("emptyResultsHint"), QStringLiteral("Configure your settings and click \"Generate Music\""));
    MusicGenerationProviderPeer::show(generation(), {false, "", QStringLiteral("😿 cats"), {}});
    QLabel *title = find<QLabel>(QStringLiteral("generationErrorTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("Generation Failed"));
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->palette().color(title->foregroundRole()), tremolark::AppTheme::colors().error);

    // "Cancel Generation" is always there for a running job, and stops it.
    MusicGenerationProviderPeer::show(generation(), {true, "🎼 working", {}, {}});
    auto *cancel = find<QPushButton>(QStringLiteral("cancelGenerationButton"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel Generation"));
    EXPECT_EQ(cancel->accessibleName(), cancel->text());
    EXPECT_EQ(cancel->property("role").toString(), QStringLiteral("danger"));
    // The running state has no files, so stopping the job falls through to the empty view.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(generation().isGenerating());
    EXPECT_EQ(shownView(), QStringLiteral("emptyResultsView"));
}

TEST_F(ResultsPaneTest, EachCardShowsItsSymbolNameTypeAndSize) {
    // The category match is exact and case-sensitive: "Audio" and "IMAGE" get the folder symbol,
    // just like empty or unknown categories.
    const std::pair<const char *, const char *> symbols[] = {
        {"audio", "🎵"}, {"image", "🖼️"}, {"document", "📄"}, {"Audio", "📁"}, {"IMAGE", "📁"}, {"", "📁"}, {"video", "📁"},
    };
    for (const auto &[category, symbol] : symbols) {
        SCOPED_TRACE(category);
        MusicGenerationProviderPeer::show(generation(), {false, "", {}, {"piece.mid"}, QString::fromUtf8(category)});
        const QModelIndex row = pane()->list()->model()->index(0, 0);
        EXPECT_EQ(row.data(GeneratedFilesModel::SymbolRole).toString(), QString::fromUtf8(symbol));
        EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("piece.mid"));
        // The subtitle is the same for every category, so it does not depend on the category.
        EXPECT_EQ(row.data(GeneratedFilesModel::SubtitleRole).toString(), QStringLiteral("MIDI • 4B"));
    }
    // 3 UTF-16 units: the picture character lies outside the basic plane and takes a surrogate
    // pair, plus one unit for the variation selector U+FE0F.
    EXPECT_EQ(QString::fromUtf8("🖼️").size(), 3) << "the picture and its variation selector";
}

// Characters that would reorder, hide or break what is shown are shown as what they are: in
// the rows, and in the notice that names the file.
TEST_F(ResultsPaneTest, ARowShowsWhatItsNameAndTypeReallyHold) {
    // U+202E is the right-to-left override and U+2066 a left-to-right isolate. Shown raw, they
    // would reorder or hide part of the name and type, and the newline would split the row.
    MusicGenerationProviderPeer::show(generation(), {false, "", {}, {"score\u202Efdp.exe", "two\nlines.mid"}, "audio",
                                                     "MIDI\u2066"});
    const QAbstractItemModel *model = pane()->list()->model();
    EXPECT_EQ(model->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("score<U+202E>fdp.exe"));
    EXPECT_EQ(model->index(0, 0).data(GeneratedFilesModel::SubtitleRole).toString(), QStringLiteral("MIDI<U+2066> • 4B"));
    // The accessible text is the name and the subtitle joined by ", ", both escaped the same way.
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("score<U+202E>fdp.exe, MIDI<U+2066> • 4B"));
    EXPECT_EQ(model->index(1, 0).data(Qt::DisplayRole).toString(), QStringLiteral("two<U+000A>lines.mid"));

    ASSERT_NE(button(0), nullptr);
    // Nothing by this name exists to download, so the press ends in the failure notice, which
    // carries the escaped name as well.
    QTest::mouseClick(button(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_notices.isEmpty(); }));
    EXPECT_EQ(m_notices, QStringList{"🙀 Oops! Download failed! This cat knocked something over: Exception: Could not "
                                     "download score<U+202E>fdp.exe. The file may no longer be available on the server."});
}

TEST_F(ResultsPaneTest, ADownloadTurnsItsEntryIntoOpenFileLocationWhichOpensItsFolder) {
    completeJob();
    ASSERT_FALSE(HasFatalFailure());
    const tremolark::GeneratedFile first = generation().generatedFiles().at(0);
    ASSERT_NE(button(0), nullptr);
    ASSERT_NE(button(1), nullptr);
    EXPECT_EQ(button(0)->toolTip(), QStringLiteral("Download to computer"));
    EXPECT_EQ(button(0)->accessibleName(), QStringLiteral("Download to computer"));
    EXPECT_EQ(button(0)->objectName(), QStringLiteral("downloadFileButton"));
    // The button must be reachable with Tab, not only by mouse.
    EXPECT_TRUE(button(0)->focusPolicy() & Qt::TabFocus);

    QTest::mouseClick(button(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_notices.isEmpty(); }));
    // Exactly one notice, the success one, before the file is checked on disk.
    EXPECT_EQ(m_notices, QStringList{QStringLiteral("🐾 Purr-fect! Downloaded: ") + first.filename()});
    const QString saved = QDir(m_downloads).filePath(first.filename());
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(button(0)->toolTip(), QStringLiteral("Open file location"));
    EXPECT_EQ(button(0)->accessibleName(), QStringLiteral("Open file location"));
    // Tooltip, accessible name and object name all change together, so lookups by any of them
    // follow the new role.
    EXPECT_EQ(button(0)->objectName(), QStringLiteral("openFileLocationButton"));
    EXPECT_EQ(button(1)->toolTip(), QStringLiteral("Download to computer")) << "the other entry stays";

    QTest::mouseClick(button(0), Qt::LeftButton);
    ASSERT_EQ(m_launched.size(), 1) << "opened, not downloaded again";
    // The launched URL is the folder, not the file, built from the separator-normalised downloads
    // path.
    EXPECT_EQ(m_launched[0], QUrl::fromLocalFile(QDir::fromNativeSeparators(m_downloads)));
    EXPECT_TRUE(m_launched[0].toEncoded().contains("My%20Downloads")) << m_launched[0].toEncoded().toStdString();
    // Still only the first notice: opening the folder tells the user nothing new.
    EXPECT_EQ(m_notices.size(), 1);
}

TEST_F(ResultsPaneTest, AFailedDownloadIsToldAndKeepsItsDownloadButton) {
    completeJob();
    ASSERT_FALSE(HasFatalFailure());
    const QString name = generation().generatedFiles().at(1).filename();
    // Every download request now gets a 404 answer.
    server().setFault("downloadFile", tremolark::testing::answer(404, R"({"error":"File not found"})"));
    QTest::mouseClick(button(1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_notices.isEmpty(); }));
    EXPECT_EQ(m_notices, QStringList{"🙀 Oops! Download failed! This cat knocked something over: Exception: Could not "
                                     "download " + name + ". The file may no longer be available on the server."});
    // The failure notice is expected with the Neutral colour, not Failure.
    EXPECT_EQ(root->notices().current()->color, tremolark::NoticeColor::Neutral);
    EXPECT_EQ(button(1)->toolTip(), QStringLiteral("Download to computer"));
    // A failed download leaves no local path, which is why the button keeps its download role.
    EXPECT_EQ(generation().generatedFiles().at(1).localPath(), std::nullopt);
}

TEST_F(ResultsPaneTest, ADownloadEndingAfterTheListLeftTheScreenTellsNothing) {
    struct Case {
        const char *what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"cleared", [this] { QTest::mouseClick(find<QPushButton>(QStringLiteral("clearFilesButton")), Qt::LeftButton); }},
        {"a new job runs", [this] {
             // Phases this long keep the new job queued, so generation stays running while the
             // download is held.
             server().backend().setPhases(1000000, 0);  // stays queued
             (void)generation().generateMusic(QStringLiteral("Classical"), QStringLiteral("Mozart, Wolfgang Amadeus"),
                                              QStringLiteral("Keyboard"), 1.0, 50, 0.95);
             ASSERT_TRUE(generation().isGenerating());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the phases the second case raised, so completeJob finishes quickly on each pass.
        server().backend().setPhases(0, 0);
        completeJob();
        ASSERT_FALSE(HasFatalFailure());
        const QString saved = QDir(m_downloads).filePath(generation().generatedFiles().at(0).filename());
        // Deleting the earlier copy makes the later exists() check prove that this download
        // finished.
        QFile::remove(saved);
        m_notices.clear();
        // Holds the download request on the server until it is released below.
        server().setFault("downloadFile", tremolark::testing::held());
        QTest::mouseClick(button(0), Qt::LeftButton);
        // Leaving the list only once the request is actually pending ensures the download is in
        // flight when the list goes.
        ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
        c.leave();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(pane()->list()->isVisible());
        server().clearFault("downloadFile");
        server().releaseHeld();
        // The download ends in the same turn of the loop that saves the file.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(saved); }));
        // One more pass of the loop delivers anything queued in that same turn before notices are
        // checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join('\n').toStdString();
        // Stops the running job from the second case so the next pass, and teardown, start idle;
        // it is expected to be harmless when nothing runs.
        generation().cancelGeneration();
    }
}

TEST_F(ResultsPaneTest, ClearEmptiesTheListAndTheErrorAndThenHidesItself) {
    // An error and files together: Clear must empty both, otherwise the error view would remain.
    MusicGenerationProviderPeer::show(generation(), {false, "", QStringLiteral("it broke"), {"a.mid", "b.mid"}});
    auto *clear = find<QPushButton>(QStringLiteral("clearFilesButton"));
    ASSERT_TRUE(clear->isVisible());
    EXPECT_EQ(clear->text(), QStringLiteral("Clear"));
    EXPECT_EQ(clear->accessibleName(), QStringLiteral("Clear"));
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(generation().generatedFiles().isEmpty());
    EXPECT_EQ(generation().errorMessage(), std::nullopt);
    EXPECT_EQ(shownView(), QStringLiteral("emptyResultsView"));
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(ResultsPaneTest, TheDownloadSettingsCardShowsTheDefaultThenTheChosenFolder) {
    auto *folder = find<tremolark::ElidedLabel>(QStringLiteral("downloadFolderText"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("downloadSettingsTitle"))->text(), QStringLiteral("Download Settings"));
    EXPECT_EQ(folder->text(), QStringLiteral("Downloads folder (default)"));
    // The default text carries the "dimmed" role; once a folder is chosen the role is cleared to
    // an empty string.
    EXPECT_EQ(tremolark::AppTheme::role(folder), QStringLiteral("dimmed"));
    EXPECT_FALSE(find(QStringLiteral("downloadFolderNote"))->isVisible());
    auto *select = find<QPushButton>(QStringLiteral("selectFolderButton"));
    EXPECT_EQ(select->text(), QStringLiteral("Select Folder"));
    EXPECT_EQ(select->accessibleName(), QStringLiteral("Select Folder"));

    // Cancelled: nothing changes.
    generation().setFolderPicker([] { return std::optional<QString>(); });
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_EQ(folder->text(), QStringLiteral("Downloads folder (default)"));

    // The name is long enough to be elided at any window width, so the shown text ends with "…"
    // while the accessible name keeps the full path.
    const QString chosen = m_home.filePath(QStringLiteral("a rather long folder name that will not fit on the card "
                                                          "whatever the width of the window/and deeper still"));
    generation().setFolderPicker([chosen] { return std::optional<QString>(chosen); });
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return folder->text() == chosen; }));
    EXPECT_EQ(folder->accessibleName(), chosen);
    EXPECT_EQ(tremolark::AppTheme::role(folder), QString());
    EXPECT_TRUE(folder->shownText().endsWith(QStringLiteral("…"))) << folder->shownText().toStdString();
    EXPECT_TRUE(find(QStringLiteral("downloadFolderNote"))->isVisible());
    EXPECT_EQ(text("downloadFolderNoteText"), QStringLiteral("Files will be saved to the selected folder"));
}

TEST_F(ResultsPaneTest, ALongListMakesButtonsOnlyForTheRowsInView) {
    QStringList names;
    // 1000 rows far exceed what fits in view, so buttons can exist only for a few visible rows.
    for (int i = 0; i < 1000; ++i)
        names << QStringLiteral("piece_%1.mid").arg(i);
    MusicGenerationProviderPeer::show(generation(), {false, "", {}, names});
    tremolark::GeneratedFilesList *list = pane()->list();
    const auto buttons = [&] { return list->findChildren<FileActionButton *>().size(); };
    EXPECT_GT(buttons(), 0);
    EXPECT_LT(buttons(), 30);
    EXPECT_NE(button(0), nullptr);
    EXPECT_EQ(button(999), nullptr);

    // A row out of view is on the accessibility tree all the same, with a button that works.
    QAccessibleInterface *accessibleList = QAccessible::queryAccessibleInterface(list);
    ASSERT_EQ(accessibleList->childCount(), 1000);
    // Row 999 is off screen and has no widget, yet the tree still offers a button interface for
    // it, marked offscreen.
    QAccessibleInterface *standIn = accessibleList->child(999)->child(0);
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->role(), QAccessible::PushButton);
    EXPECT_EQ(standIn->text(QAccessible::Name), QStringLiteral("Download to computer"));
    EXPECT_EQ(standIn->parent(), accessibleList->child(999));
    EXPECT_TRUE(standIn->state().offscreen);
    QSignalSpy pressed(list, &tremolark::GeneratedFilesList::actionRequested);
    // Pressing it emits actionRequested with row 999, just as the real button would.
    ASSERT_TRUE(accessible_tree::press(standIn));
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed.at(0).at(0).toInt(), 999);
    // The press started a real download of a file the stand-in never made: let it end.
    ASSERT_TRUE(waitUntil([&] { return !m_notices.isEmpty(); }));

    // Scrolling to the end swaps which rows have buttons: 999 gains one and 0 loses its own.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    ASSERT_NE(button(999), nullptr);
    EXPECT_EQ(button(0), nullptr);
    // Released buttons are deleted later; flushing the deferred deletes makes the count reflect
    // only live buttons.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LT(buttons(), 30) << "the rows scrolled away gave theirs back";
    EXPECT_TRUE(button(999)->isVisible());
    EXPECT_TRUE(list->viewport()->rect().contains(button(999)->geometry())) << "on its own card, in view";
    EXPECT_EQ(button(999)->accessibleDescription(), QStringLiteral("piece_999.mid"));
    // Once the button exists, the accessible child for row 999 is backed by that real widget.
    EXPECT_EQ(accessibleList->child(999)->child(0)->object(), button(999)) << "the real one once in view";

    // A narrower window takes the buttons along with the cards' ends.
    const int before = button(999)->geometry().right();
    root->resize(900, 700);
    // After the resize the button's right edge must move left and stay inside the narrower
    // viewport.
    EXPECT_TRUE(waitUntil([&] {
        return button(999) && button(999)->geometry().right() < before &&
               button(999)->geometry().right() < list->viewport()->width();
    }));
}

TEST_F(ResultsPaneTest, EveryControlOfTheResultsIsNamedByWhatItShows) {
    completeJob();
    ASSERT_FALSE(HasFatalFailure());
    // Only visible widgets that take Tab focus are checked, because those are the ones a keyboard
    // or screen reader user reaches.
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        // The form's scroll area is only a frame; the list is a control of its own.
        if (!w->isVisibleTo(root.get()) || !(w->focusPolicy() & Qt::TabFocus) ||
            w->objectName() == QLatin1String("generationScroll"))
            continue;
        EXPECT_FALSE(w->objectName().isEmpty()) << "unnamed " << w->metaObject()->className();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

// A screen reader finds a row by its file and the row's button by its name, presses it, and
// hears the new name once the file is saved.
TEST_F(ResultsPaneTest, AScreenReaderFindsEachRowsButtonByItsNameAndPressesIt) {
    completeJob();
    ASSERT_FALSE(HasFatalFailure());
    const tremolark::GeneratedFile file = generation().generatedFiles().at(0);
    // The list is found by role and name, as a screen reader would find it, not by object name.
    QAccessibleInterface *list = accessible_tree::find(root.get(), QAccessible::List, QStringLiteral("Generated Files"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 2);
    QAccessibleInterface *row = list->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), file.filename());
    // The description is the same type • size text the row's subtitle shows.
    EXPECT_EQ(row->text(QAccessible::Description), file.type() + QStringLiteral(" • ") + file.displaySize());
    EXPECT_EQ(row->parent(), list);
    EXPECT_EQ(list->indexOfChild(row), 0);

    QAccessibleInterface *download = row->child(0);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->role(), QAccessible::PushButton);
    EXPECT_EQ(download->text(QAccessible::Name), QStringLiteral("Download to computer"));
    EXPECT_EQ(download->object(), button(0)) << "the real button, in view";
    EXPECT_EQ(download->parent(), row);
    EXPECT_EQ(row->indexOfChild(download), 0);
    EXPECT_TRUE(download->state().focusable);
    // Exactly two buttons across the two rows.
    EXPECT_EQ(accessible_tree::all(list, QAccessible::PushButton).size(), 2) << "one button a row";

    ASSERT_TRUE(accessible_tree::press(download));
    // Waits until the provider records a local path, which is the point at which the row's button
    // changes role.
    ASSERT_TRUE(waitUntil([&] { return generation().generatedFiles().at(0).localPath().has_value(); }));
    EXPECT_TRUE(QFileInfo::exists(QDir(m_downloads).filePath(file.filename())));
    // Fetched again from the list, because the button's role and name change once the file is
    // saved.
    QAccessibleInterface *open = list->child(0)->child(0);
    EXPECT_EQ(open->text(QAccessible::Name), QStringLiteral("Open file location"));
    ASSERT_TRUE(accessible_tree::press(open));
    ASSERT_EQ(m_launched.size(), 1);
    EXPECT_EQ(m_launched.at(0), QUrl::fromLocalFile(QDir::fromNativeSeparators(m_downloads)));
    // Keyboard users get there too: the button is a Tab stop, the list is not.
    EXPECT_TRUE(button(0)->focusPolicy() & Qt::TabFocus);
    // The list itself is not a Tab stop, so Tab goes straight to the row buttons.
    EXPECT_FALSE(pane()->list()->focusPolicy() & Qt::TabFocus);
}

/*
 * Tests the signed-in main screen at three levels: the catalogue compiled into MainAppScreenState,
 * the pure helpers for time estimates and slider texts, and the live widgets driven through the
 * GenerationScreen fixture. The catalogue is checked against a table of 1-based positions and
 * against the catalogue file the dev server loads, entry by entry and in order. Fixture tests sign
 * in during SetUp and find widgets by object name. They act through simulated mouse, key and
 * accessibility input, then read the JSON job bodies the dev server recorded to see what was
 * really submitted. Job submission, dialog deletion and generation end are asynchronous, so
 * results are awaited with waitUntil, and helpers that ASSERT are followed by HasFatalFailure
 * checks.
 */
#include "support/await.h"
#include "support/provider_peer.h"
#include "accessible_tree.h"
#include "signed_in_root.h"
#include "user_input.h"
#include "widget_checks.h"

#include "devserver/backend_catalogue.h"
#include "providers/music_generation_provider.h"
#include "screens/app_initializer.h"
#include "screens/catalogue.h"
#include "screens/main_app_screen.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "utils/assets.h"
#include "widgets/focus_ring.h"
#include "widgets/overlay_dialog.h"
#include "widgets/value_slider.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>

using tremolark::MainAppScreen;
using tremolark::MainAppScreenState;
using tremolark::OverlayDialog;
using tremolark::TremolarkApp;
using tremolark::ValueSlider;

namespace {

// Positions count from 1 in a period's order: "3-5,8" is 3, 4, 5 and 8.
QList<int> positions(const QString &text) {
    // Splits on commas, then on a hyphen. A single number such as "4" gives one list whose first
    // and last are equal, so the inner loop yields exactly one position. "3-5" yields 3, 4 and 5.
    QList<int> result;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        for (int p = ends.first().toInt(); p <= ends.last().toInt(); ++p)
            result << p;
    }
    // The result is in text order, not sorted. Callers that need a sorted list sort it themselves.
    return result;
}

// These are short aliases so the table rows stay narrow. Instrumentation lists are compared as
// whole QStringLists, so these texts and their order in each row must match the catalogue exactly.
const QString AS = QStringLiteral("Art Song"), CH = QStringLiteral("Chamber"), CO = QStringLiteral("Choral"),
              KB = QStringLiteral("Keyboard"), OR = QStringLiteral("Orchestral"),
              VO = QStringLiteral("Vocal-Orchestral");

}  // namespace

// Pins the whole compiled catalogue: period names and order, composer count and form per period,
// each composer's instrumentations, and row-for-row agreement with the file the dev server reads.
TEST(Catalogue, CompiledInAsThePositionTableAndTheStandInsFileHaveIt) {
    struct Row {
        QString period;
        QString positions;
        QStringList instrumentations;
    };
    // Each row gives a period, the composer positions it covers (1-based into that period's sorted
    // composer list) and the exact instrumentation list those composers offer.
    const Row table[] = {
        {"Baroque", "1", {CH, CO, KB, OR, VO}},
        {"Baroque", "2", {CH, OR}},
        {"Baroque", "3", {CH, KB, OR, VO}},
        {"Baroque", "4", {KB}},
        {"Baroque", "5", {CH, OR, VO}},
        {"Classical", "1", {AS, CH, KB, OR}},
        {"Classical", "2", {CH, KB, OR, VO}},
        {"Classical", "3", {CH, CO, KB, OR, VO}},
        {"Classical", "4,5,7", {AS}},
        {"Classical", "6", {CH}},
        {"Romantic", "1,7,28,30,34,42,44,45", {KB}},
        {"Romantic", "2,33", {CO}},
        {"Romantic", "3-5,8-10,12,15,17-19,21-27,32,40,47-50", {AS}},
        {"Romantic", "6,31", {AS, CH, CO, KB, OR}},
        {"Romantic", "11,13,38", {AS, KB}},
        {"Romantic", "14", {CH, CO, KB, OR}},
        {"Romantic", "16,36", {AS, CH, KB}},
        {"Romantic", "20,46", {KB, OR}},
        {"Romantic", "29", {CH}},
        {"Romantic", "35", {CO, KB}},
        {"Romantic", "37", {CH, KB, OR}},
        {"Romantic", "39,41", {AS, CH, CO, KB}},
        {"Romantic", "43", {CH, KB}},
    };
    // A default-constructed state already holds the compiled catalogue; no server or sign-in is
    // involved.
    const MainAppScreenState state;
    ASSERT_EQ(state.periods(), QStringList({"Baroque", "Classical", "Romantic"}));
    // The catalogue and composer maps must use the same period keys in the same order as
    // periods().
    ASSERT_EQ(state.catalogue().keys(), state.periods());
    ASSERT_EQ(state.composersByPeriod().keys(), state.periods());

    // Requires "Surname, Given" form: letters, spaces and hyphens on each side of a single ", ".
    // Anything else in a name fails the match, including accented letters, digits, dots or a
    // second comma.
    const QRegularExpression entryForm(QStringLiteral("^[A-Za-z][A-Za-z -]*, [A-Za-z][A-Za-z -]*$"));
    // 5 + 7 + 50 gives the 62 entries checked against the file at the end.
    const std::map<QString, int> sizes{{"Baroque", 5}, {"Classical", 7}, {"Romantic", 50}};
    for (const auto &[period, size] : sizes) {
        SCOPED_TRACE(period.toStdString());
        // Dereferencing find() without an end check relies on the key equality asserted just
        // above.
        const QStringList composers = *state.composersByPeriod().find(period);
        EXPECT_EQ(composers, state.catalogue().find(period)->keys());
        ASSERT_EQ(composers.size(), size);
        // QString's operator< compares code units, so, for example, an uppercase letter sorts
        // before every lowercase one.
        EXPECT_TRUE(std::is_sorted(composers.begin(), composers.end())) << "plain character order";
        for (const QString &composer : composers)
            EXPECT_TRUE(entryForm.match(composer).hasMatch()) << composer.toStdString();

        // Collects every position the table names for this period. After sorting, it must equal
        // 1..size exactly, so a position that is missing or listed twice fails the check.
        QList<int> covered;
        for (const Row &row : table) {
            if (row.period != period)
                continue;
            for (int position : positions(row.positions)) {
                covered << position;
                // This is asserted before at(position - 1) so that a table position past the end
                // stops the test instead of indexing out of range.
                ASSERT_LE(position, size);
                EXPECT_EQ(*state.catalogue().find(period)->find(composers.at(position - 1)), row.instrumentations)
                    << "position " << position;
            }
        }
        std::sort(covered.begin(), covered.end());
        // Builds 1..size, for example {1, 2, 3, 4, 5} for Baroque.
        QList<int> all(size);
        std::iota(all.begin(), all.end(), 1);
        EXPECT_EQ(covered, all) << "the table names every position once";
    }

    // The backend's stand-in checks choices against the file itself; both must agree.
    const devserver::Catalogue file = devserver::Catalogue::load(TREMOLARK_DEFAULT_CATALOGUE);
    // Walks the compiled catalogue period by period and composer by composer. It compares each
    // pair with the file's next entry, so the file must list entries in that same order, not just
    // hold the same set.
    std::size_t rows = 0;
    for (const auto &[period, composers] : state.catalogue())
        for (const auto &[composer, instrumentations] : composers) {
            // Guards the index before reading, so a catalogue with more entries than the file
            // fails here rather than reading past the end.
            ASSERT_LT(rows, file.entries().size());
            const devserver::Catalogue::Entry &entry = file.entries()[rows++];
            EXPECT_EQ(QString::fromStdString(entry.period), period);
            EXPECT_EQ(QString::fromStdString(entry.composer), composer);
            QStringList fromFile;
            for (const std::string &i : entry.instrumentations)
                fromFile << QString::fromStdString(i);
            EXPECT_EQ(fromFile, instrumentations);
        }
    // Catches the opposite case, where the file holds more entries than the catalogue.
    EXPECT_EQ(rows, file.entries().size());
    EXPECT_EQ(rows, 62u);
}

// Matching is case-sensitive and has a default. "keyboard" in lowercase and the empty string both
// fall through to the 12-minute text, the same one Chamber gets.
TEST(GenerationForm, EstimatesAndValueTexts) {
    const std::pair<QString, QString> estimates[] = {
        {"Orchestral", "up to 15 minutes"}, {"Vocal-Orchestral", "up to 15 minutes"}, {"Choral", "up to 15 minutes"},
        {"Art Song", "up to 10 minutes"},   {"Keyboard", "up to 10 minutes"},         {"Chamber", "up to 12 minutes"},
        {"keyboard", "up to 12 minutes"},   {"", "up to 12 minutes"},
    };
    for (const auto &[instrumentation, text] : estimates)
        EXPECT_EQ(MainAppScreenState::_getEstimatedTime(instrumentation), text) << instrumentation.toStdString();

    struct Case {
        double value;
        bool isInt;
        const char *text;
    };
    // Whole-number values round half away from zero: 49.5 gives "50" and 50.5 gives "51", while
    // 49.49 gives "49". Other values always show two decimals. The exact binary halves 0.125 and
    // 0.375 round up to "0.13" and "0.38".
    const Case texts[] = {
        {50, true, "50"},     {1, true, "1"},         {100, true, "100"},   {49.5, true, "50"},
        {50.5, true, "51"},   {49.49, true, "49"},    {1.0, false, "1.00"}, {0.95, false, "0.95"},
        {0.1, false, "0.10"}, {2.0, false, "2.00"},   {1.238, false, "1.24"}, {1.234, false, "1.23"},
        {0.125, false, "0.13"}, {0.375, false, "0.38"},
    };
    for (const Case &c : texts)
        EXPECT_EQ(tremolark::sliderValueText(c.value, c.isInt), QString::fromLatin1(c.text)) << c.value;
}

namespace {

// This is the account every GenerationScreen test signs in with.
constexpr const char *kEmail = "gus@example.com";

}  // namespace

class GenerationScreen : public SignedInRoot {
protected:
    // Runs the base harness set-up first. If that skipped or failed fatally, it returns before
    // signing in, so no test body runs against a half-built app.
    void SetUp() override {
        AuthHarness::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startSignedIn(kEmail);
    }

    // Widgets follow a naming scheme of base name plus role suffix, so "period" finds
    // "periodDropdown". The next two helpers use "Slider" and "Value" the same way.
    QComboBox *dropdown(const char *name) const { return find<QComboBox>(QString::fromLatin1(name) + "Dropdown"); }
    ValueSlider *slider(const char *name) const { return find<ValueSlider>(QString::fromLatin1(name) + "Slider"); }
    QString valueText(const char *name) const { return find<QLabel>(QString::fromLatin1(name) + "Value")->text(); }
    QPushButton *actionButton() const { return find<QPushButton>(QStringLiteral("actionButton")); }

    // Returns the texts of all items in list order, for comparison with the expected QStringList.
    static QStringList items(const QComboBox *field) {
        QStringList texts;
        for (int i = 0; i < field->count(); ++i)
            texts << field->itemText(i);
        return texts;
    }

    static void choose(QComboBox *field, const QString &text) { user_input::choose(field, text); }

    // Positions are 1-based and read from the live screen state, so tests never spell out composer
    // names. It assumes the period exists.
    QString composerAt(const QString &period, int position) const {
        return screen()->state().composersByPeriod().find(period)->at(position - 1);
    }

    // An ASSERT here only leaves this helper, so callers check HasFatalFailure afterwards.
    void openAdvancedSettings() {
        QTest::mouseClick(find<QPushButton>(QStringLiteral("advancedSettingsToggle")), Qt::LeftButton);
        ASSERT_TRUE(find(QStringLiteral("advancedSettings"))->isVisible());
    }

    // Presses "Generate Music" and confirms the dialog; returns once the job was submitted.
    void startJob() {
        // Counts the bodies before the click so that the wait below sees this job's body
        // specifically, not one from an earlier job.
        const std::size_t before = jobBodies().size();
        // The answer must be set before the click, because the click opens the confirmation dialog
        // that consumes it.
        OverlayDialog::setNextAnswer(1);
        QTest::mouseClick(actionButton(), Qt::LeftButton);
        ASSERT_TRUE(tremolark::testing::waitUntil([&] { return jobBodies().size() > before; }));
    }

    // Parses every recorded body again on each call, in the order the server received them.
    // Callers therefore take size() or back() fresh after each wait.
    std::vector<nlohmann::json> jobBodies() {
        std::vector<nlohmann::json> bodies;
        for (const std::string &body : server().backend().jobRequestBodies())
            bodies.push_back(nlohmann::json::parse(body));
        return bodies;
    }

    static void clickThroughWindow(QWidget *target) { user_input::clickThroughWindow(target); }

    // Returns null when no confirmation dialog is open. This includes after one was answered and
    // deleted.
    OverlayDialog *openDialog() const { return root->findChild<OverlayDialog *>(QStringLiteral("generationTimeDialog")); }

};

// Drives the three lists through a fixed sequence of choices. After each step it checks what the
// lists show and what the state would submit. Together the steps show the rules: a new period
// selects its first composer, and the instrumentation becomes the first one that composer offers.
// For example, Baroque position 1 offers {CH, CO, KB, OR, VO}, so CH is selected.
TEST_F(GenerationScreen, SelectionListsFollowTheRules) {
    struct Step {
        const char *what;
        std::function<void()> act;  // none: the screen as it opens
        QString period;
        int composer;  // position in the period
        QString instrumentation;
        QStringList offered;  // empty: not checked
    };
    // These factories return actions for the steps table. The composer action reads the period
    // current when it runs, not when the table is built.
    const auto period = [this](const char *p) {
        return [this, p] { choose(dropdown("period"), QString::fromLatin1(p)); };
    };
    const auto composer = [this](int position) {
        return [this, position] { choose(dropdown("composer"), composerAt(dropdown("period")->currentText(), position)); };
    };
    const auto instrumentation = [this](const QString &i) {
        return [this, i] { choose(dropdown("instrumentation"), i); };
    };
    // The opening step expects Classical position 3 with Keyboard, the third of its list, so the
    // opening choice is a fixed default, not the first-item rule. The last step picks Romantic
    // while already on it and still resets to position 1 and Keyboard.
    const Step steps[] = {
        {"defaults", {}, "Classical", 3, KB, {CH, CO, KB, OR, VO}},
        {"Romantic", period("Romantic"), "Romantic", 1, KB, {KB}},
        {"Baroque", period("Baroque"), "Baroque", 1, CH, {CH, CO, KB, OR, VO}},
        {"back to Classical", period("Classical"), "Classical", 1, AS, {AS, CH, KB, OR}},
        {"Romantic again", period("Romantic"), "Romantic", 1, KB, {KB}},
        {"Romantic 2", composer(2), "Romantic", 2, CO, {CO}},
        {"Romantic 6", composer(6), "Romantic", 6, AS, {AS, CH, CO, KB, OR}},
        {"an instrumentation", instrumentation(OR), "Romantic", 6, OR, {}},
        {"the same period once more", period("Romantic"), "Romantic", 1, KB, {KB}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.act)
            step.act();
        // A failed choose() inside the action makes the comparisons below meaningless, so this
        // stops the test.
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(dropdown("period")->currentText(), step.period);
        EXPECT_EQ(dropdown("composer")->currentText(), composerAt(step.period, step.composer));
        EXPECT_EQ(items(dropdown("composer")), *screen()->state().composersByPeriod().find(step.period));
        EXPECT_EQ(dropdown("instrumentation")->currentText(), step.instrumentation);
        // An empty list marks steps where the offered instrumentations are not compared.
        if (!step.offered.isEmpty()) {
            EXPECT_EQ(items(dropdown("instrumentation")), step.offered);
        }
        // What the lists show is what the job would be sent.
        EXPECT_EQ(screen()->state().selectedPeriod(), step.period);
        EXPECT_EQ(screen()->state().selectedComposer(), composerAt(step.period, step.composer));
        EXPECT_EQ(screen()->state().selectedInstrumentation(), step.instrumentation);
    }
}

// Checks slider ranges, stepping and labels, and that jobs carry the exact held values, not the
// rounded label text.
TEST_F(GenerationScreen, SlidersShowTheirValuesAndTheJobGetsTheValuesHeld) {
    QWidget *panel = find(QStringLiteral("advancedSettings"));
    EXPECT_FALSE(panel->isVisible()) << "closed when the screen opens";
    openAdvancedSettings();
    EXPECT_EQ(valueText("temperature"), QStringLiteral("1.00"));
    EXPECT_EQ(valueText("topK"), QStringLiteral("50"));
    EXPECT_EQ(valueText("topP"), QStringLiteral("0.95"));

    // Top K stops only at whole numbers, from 1 to 100.
    ValueSlider *topK = slider("topK");
    // 99 divisions give 100 stops, which with Home at 1 and End at 100 means whole numbers only.
    EXPECT_EQ(topK->divisions(), 99);
    topK->setFocus();
    QTest::keyClick(topK, Qt::Key_Home);
    EXPECT_EQ(valueText("topK"), QStringLiteral("1"));
    // Clicks every 7 pixels across the track. Each landing value must equal its own rounding, and
    // its label must show no decimal point.
    for (int x = 0; x < topK->width(); x += 7) {
        QTest::mouseClick(topK, Qt::LeftButton, {}, QPoint(x, topK->height() / 2));
        EXPECT_EQ(topK->realValue(), std::round(topK->realValue())) << "at x " << x;
        EXPECT_FALSE(valueText("topK").contains(QLatin1Char('.')));
    }
    QTest::keyClick(topK, Qt::Key_End);
    EXPECT_EQ(valueText("topK"), QStringLiteral("100"));

    ValueSlider *temperature = slider("temperature");
    temperature->setFocus();
    QTest::keyClick(temperature, Qt::Key_Home);
    EXPECT_EQ(valueText("temperature"), QStringLiteral("0.10"));
    QTest::keyClick(temperature, Qt::Key_End);
    EXPECT_EQ(valueText("temperature"), QStringLiteral("2.00"));
    // What a drag leaves is the value: no grid of hundredths under it.
    QTest::mousePress(temperature, Qt::LeftButton, {}, QPoint(10, temperature->height() / 2));
    QTest::mouseMove(temperature, QPoint(temperature->width() / 3, temperature->height() / 2));
    QTest::mouseRelease(temperature, Qt::LeftButton, {}, QPoint(temperature->width() / 3, temperature->height() / 2));
    const double dragged = temperature->realValue();
    EXPECT_GT(dragged, 0.1);
    EXPECT_LT(dragged, 2.0);
    EXPECT_EQ(screen()->state().temperature(), dragged);
    EXPECT_EQ(valueText("temperature"), QString::number(dragged, 'f', 2));

    // Sets a value with more precision than the label shows. "0.46" is displayed, while the job
    // below must carry 0.4567.
    slider("topP")->setRealValue(0.4567);  // as the slider reports a drag
    EXPECT_EQ(valueText("topP"), QStringLiteral("0.46"));
    startJob();
    ASSERT_FALSE(HasFatalFailure());
    nlohmann::json first = jobBodies().back();
    EXPECT_EQ(first["temperature"].get<double>(), dragged) << first.dump();
    // 100 is left from the End key press above. It must be serialised as a JSON integer, not as
    // 100.0.
    EXPECT_EQ(first["top_k"], 100);
    EXPECT_TRUE(first["top_k"].is_number_integer());
    EXPECT_EQ(first["top_p"].get<double>(), 0.4567);

    // While a job runs the action button acts as Cancel, so the first job must finish before
    // startJob can submit the second.
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !generation().isGenerating(); }));
    temperature->setRealValue(1.238);
    EXPECT_EQ(valueText("temperature"), QStringLiteral("1.24"));
    // Closing the panel changes nothing.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("advancedSettingsToggle")), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    startJob();
    ASSERT_FALSE(HasFatalFailure());
    const std::string sent = server().backend().jobRequestBodies().back();
    // Searches the raw text so that the number is seen exactly as written, 1.238, and not as a
    // longer float. The trailing comma means another field follows temperature in the body.
    EXPECT_NE(sent.find("\"temperature\":1.238,"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\"top_p\":0.4567"), std::string::npos) << sent;
    EXPECT_TRUE(tremolark::testing::waitUntil([&] { return !generation().isGenerating(); }));
}

// Tries each way of leaving the confirmation dialog. It checks the dialog's texts, style and
// accessible names, and that only the Start button submits a job.
TEST_F(GenerationScreen, TheDialogTellsTheEstimateAndOnlyStartGenerationStartsAJob) {
    struct Case {
        const char *what;
        QString instrumentation;
        std::function<void(OverlayDialog *)> answer;
        bool starts;
    };
    const Case cases[] = {
        {"Cancel", KB,
         [this](OverlayDialog *d) { clickThroughWindow(d->findChild<QPushButton *>("generationTimeCancel")); },
         false},
        {"a click outside", CH,
         [this](OverlayDialog *) { QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(5, 700)); }, false},
        {"Escape", OR, [](OverlayDialog *d) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); }, false},
        {"a click on the card itself", VO,
         [this](OverlayDialog *d) {
             QWidget *card = d->findChild<QWidget *>("generationTimeDialogCard");
             QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
             // Still open: answered by the button only.
             ASSERT_TRUE(d->isOpen());
             clickThroughWindow(d->findChild<QPushButton *>("generationTimeStart"));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Makes sure the case's instrumentation is on offer before choosing it, switching period
        // only when the current composer lacks it.
        if (dropdown("instrumentation")->findText(c.instrumentation) < 0)
            choose(dropdown("period"), QStringLiteral("Classical"));
        choose(dropdown("instrumentation"), c.instrumentation);
        const std::size_t before = jobBodies().size();
        QTest::mouseClick(actionButton(), Qt::LeftButton);
        // A QPointer turns null when the dialog is deleted, which is how "closed and gone" is
        // detected below.
        QPointer<OverlayDialog> dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        // The dialog's geometry must equal the root's rect, that is, cover the whole window.
        EXPECT_EQ(dialog->geometry(), root->rect()) << "covers the whole window";
        EXPECT_EQ(find<QLabel>("generationTimeDialogTitle")->text(), QStringLiteral("Generation Time"));
        EXPECT_EQ(find<QLabel>("generationTimeIntro")->text(),
                  QStringLiteral("AI music composition takes time to create quality results."));
        // The text is built from the same helper tested above. For Keyboard it reads "Estimated
        // time: up to 10 minutes".
        EXPECT_EQ(find<QLabel>("estimateText")->text(),
                  QStringLiteral("Estimated time: ") + MainAppScreenState::_getEstimatedTime(c.instrumentation));
        EXPECT_EQ(find<QLabel>("generationTimeNote")->text(),
                  QStringLiteral("Please be patient while our AI composes your music. You can minimize the app and "
                                 "return later."));
        EXPECT_EQ(find<QPushButton>("generationTimeStart")->styleSheet(), tremolark::AppTheme::primaryButtonStyle());
        EXPECT_EQ(find<QPushButton>("generationTimeStart")->accessibleName(), QStringLiteral("Start Generation"));
        EXPECT_EQ(find<QPushButton>("generationTimeCancel")->accessibleName(), QStringLiteral("Cancel"));

        c.answer(dialog);
        ASSERT_FALSE(HasFatalFailure());
        // The dialog must be deleted, not just hidden, before the job outcome is judged.
        ASSERT_TRUE(tremolark::testing::waitUntil([&] { return dialog.isNull(); })) << "closed and gone";
        if (c.starts) {
            // Exactly one new body means the Start button submitted once.
            ASSERT_TRUE(tremolark::testing::waitUntil([&] { return jobBodies().size() == before + 1; }));
            EXPECT_EQ(jobBodies().back()["instrumentation"], c.instrumentation.toStdString());
            ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !generation().isGenerating(); }));
        } else {
            // A job would have been submitted before the dialog went: the service notifies first.
            EXPECT_FALSE(generation().isGenerating());
            // Checked at once, without waiting, because the notification comes before the dialog
            // goes (see the comment above).
            EXPECT_EQ(jobBodies().size(), before);
            EXPECT_EQ(actionButton()->text(), QStringLiteral("Generate Music"));
        }
    }
}

// Follows the button through start, cancel and a second successful job. It checks the text, style,
// role property and which result view is shown.
TEST_F(GenerationScreen, TheActionButtonFollowsTheJobAndANewJobCanFollowACancel) {
    QPushButton *button = actionButton();
    EXPECT_EQ(button->text(), QStringLiteral("Generate Music"));
    EXPECT_EQ(button->styleSheet(), tremolark::AppTheme::primaryButtonStyle());

    // A very long first phase holds the job queued, so the button can be observed in its Cancel
    // state.
    server().backend().setPhases(1000000, 0);  // the job stays queued until released
    startJob();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(generation().isGenerating());
    EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Cancel"));
    EXPECT_EQ(button->property("role").toString(), QStringLiteral("danger")) << "the red button";
    EXPECT_TRUE(button->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    // Not awaited: the cancel must take effect synchronously with the click.
    EXPECT_FALSE(generation().isGenerating());
    EXPECT_EQ(button->text(), QStringLiteral("Generate Music")) << "at once, with the service's notification";
    EXPECT_EQ(button->styleSheet(), tremolark::AppTheme::primaryButtonStyle());
    EXPECT_TRUE(find(QStringLiteral("emptyResultsView"))->isVisible()) << "nothing to show of a cancelled job";

    // Zero-length phases let the next job run straight through to completed files.
    server().backend().setPhases(0, 0);
    startJob();
    ASSERT_FALSE(HasFatalFailure());
    // Two bodies are expected: the cancelled job still counts, and the new one follows it.
    EXPECT_EQ(jobBodies().size(), 2u);
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !generation().isGenerating(); }));
    EXPECT_EQ(generation().errorMessage(), std::nullopt);
    EXPECT_FALSE(generation().generatedFiles().isEmpty());
    EXPECT_EQ(button->text(), QStringLiteral("Generate Music"));
    EXPECT_TRUE(find(QStringLiteral("generatedFilesList"))->isVisible());
}

// The job's body is fixed at submission. Later list and slider changes must neither alter it nor
// submit another.
TEST_F(GenerationScreen, ChangingTheFormDuringAJobLeavesTheRunningJobAlone) {
    server().backend().setPhases(1000000, 0);
    startJob();
    ASSERT_FALSE(HasFatalFailure());
    // The lists stay usable while the job runs.
    choose(dropdown("period"), QStringLiteral("Romantic"));
    openAdvancedSettings();
    slider("temperature")->setRealValue(1.7);
    EXPECT_EQ(dropdown("composer")->currentText(), composerAt(QStringLiteral("Romantic"), 1));

    // Releasing the phases lets the held job finish, which the wait below relies on.
    server().backend().setPhases(0, 0);
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !generation().isGenerating(); }));
    EXPECT_EQ(generation().errorMessage(), std::nullopt) << "the job ran to its end";
    const std::vector<nlohmann::json> bodies = jobBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // These are the screen's opening choices (Classical, position 3, Keyboard, temperature 1.00),
    // not the Romantic and 1.7 set while it ran.
    EXPECT_EQ(bodies[0]["period"], "Classical");
    EXPECT_EQ(bodies[0]["composer"], composerAt(QStringLiteral("Classical"), 3).toStdString());
    EXPECT_EQ(bodies[0]["instrumentation"], "Keyboard");
    EXPECT_EQ(bodies[0]["temperature"], 1.0);
}

TEST_F(GenerationScreen, AFailedJobShowsItsMessage) {
    // The server reports FAILED with its own error text. The screen must show its fixed message
    // instead of the server's wording.
    server().backend().setFinalAnswer(nlohmann::json{{"status", "FAILED"}, {"data", {{"error", "model could not load"}}}});
    startJob();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !generation().isGenerating(); }));
    EXPECT_TRUE(find(QStringLiteral("generationErrorView"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("generationErrorMessage"))->text(),
              QStringLiteral("🙀 Musical cats are having trouble with their instruments! Please try again."));
    EXPECT_EQ(actionButton()->text(), QStringLiteral("Generate Music"));
}

// Checks the accessible names of the known controls. It then scans every widget for a name.
TEST_F(GenerationScreen, EveryControlIsNamedByWhatItShows) {
    openAdvancedSettings();
    const std::pair<const char *, const char *> labelled[] = {
        {"periodDropdown", "Period"},         {"composerDropdown", "Composer"}, {"instrumentationDropdown", "Instrumentation"},
        {"temperatureSlider", "Temperature"}, {"topKSlider", "Top K"},          {"topPSlider", "Top P"},
        {"actionButton", "Generate Music"},   {"advancedSettingsToggle", "Advanced Settings"},
        {"accountMenuButton", "Account"},
    };
    for (const auto &[name, label] : labelled)
        EXPECT_EQ(find(QString::fromLatin1(name))->accessibleName(), QString::fromUtf8(label)) << name;
    // Every widget visible on the screen that accepts tab focus must carry both an object name and
    // an accessible name. Scroll areas, including list views derived from them, are left out of
    // this scan.
    for (const QWidget *w : screen()->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(screen()) || !(w->focusPolicy() & Qt::TabFocus) || qobject_cast<const QAbstractScrollArea *>(w))
            continue;
        EXPECT_FALSE(w->objectName().isEmpty()) << "unnamed " << w->metaObject()->className();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

// What a screen reader hears of the form: each list by its label with its choice as the value,
// "Advanced Settings" as a button that opens, the time-estimate dialog as a dialog.
TEST_F(GenerationScreen, AScreenReaderHearsTheFormForWhatItIs) {
    const std::pair<const char *, const char *> lists[] = {
        {"Period", "period"}, {"Composer", "composer"}, {"Instrumentation", "instrumentation"}};
    for (const auto &[label, name] : lists) {
        SCOPED_TRACE(label);
        // Looks a list up by its label text. Finding it proves the label, not the current value,
        // names it.
        QAccessibleInterface *list = accessible_tree::find(root.get(), QAccessible::ComboBox, QString::fromLatin1(label));
        ASSERT_NE(list, nullptr) << "no list named by its label";
        EXPECT_EQ(list->object(), dropdown(name));
        EXPECT_EQ(list->text(QAccessible::Value), dropdown(name)->currentText());
        // Each list's label must have that list as its buddy.
        EXPECT_EQ(find<QLabel>(QString::fromLatin1(name) + "Label")->buddy(), dropdown(name));
        EXPECT_TRUE(list->state().expandable);
    }
    // No combo box may be found under its current value, "Classical", as its name.
    EXPECT_EQ(accessible_tree::find(root.get(), QAccessible::ComboBox, QStringLiteral("Classical")), nullptr);

    QAccessibleInterface *advanced =
        accessible_tree::find(root.get(), QAccessible::PushButton, QStringLiteral("Advanced Settings"));
    // Finding it in the PushButton role is what separates a button from a check box here.
    ASSERT_NE(advanced, nullptr) << "a button, not a check box";
    EXPECT_FALSE(advanced->state().checkable);
    EXPECT_TRUE(advanced->state().expandable);
    EXPECT_FALSE(advanced->state().expanded);
    // Presses through the accessibility interface, not the mouse, then checks that the expanded
    // state and the panel follow.
    ASSERT_TRUE(accessible_tree::press(advanced));
    EXPECT_TRUE(advanced->state().expanded);
    EXPECT_TRUE(find(QStringLiteral("advancedSettings"))->isVisible());

    // No answer is preset, so the dialog stays open for the accessibility checks.
    QTest::mouseClick(actionButton(), Qt::LeftButton);
    QPointer<OverlayDialog> dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QAccessibleInterface *accessibleDialog =
        accessible_tree::find(root.get(), QAccessible::Dialog, QStringLiteral("Generation Time"));
    ASSERT_NE(accessibleDialog, nullptr);
    EXPECT_EQ(accessibleDialog->object(), dialog.data());
    EXPECT_TRUE(accessibleDialog->state().modal);
    ASSERT_TRUE(accessible_tree::press(accessible_tree::find(root.get(), QAccessible::PushButton, QStringLiteral("Cancel"))));
    EXPECT_TRUE(tremolark::testing::waitUntil([&] { return dialog.isNull(); }));
    // Cancel pressed through accessibility must not submit anything.
    EXPECT_TRUE(jobBodies().empty());
}

// Builds a fresh screen under each asset folder setting. It checks that each picture widget or its
// drawn fallback appears, never both, and samples the fallback pixels.
TEST_F(GenerationScreen, MissingPicturesGiveTheDrawnFallbacks) {
    struct Case {
        const char *what;
        QString folder;  // empty: the compiled-in pictures
        bool pictures;
    };
    // An empty temporary folder makes every picture lookup fail.
    const QTemporaryDir empty;
    const Case cases[] = {{"compiled in", QString(), true}, {"missing", empty.path(), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the screen is built, because each case expects a different set of widgets
        // from construction.
        tremolark::Assets::setFolder(c.folder);
        auto *other = new MainAppScreen(root->router());
        other->resize(1280, 760);
        other->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(other->window()));
        EXPECT_EQ(other->findChild<QWidget *>(QStringLiteral("appLogo")) != nullptr, c.pictures);
        QWidget *fallback = other->findChild<QWidget *>(QStringLiteral("appLogoFallback"));
        EXPECT_EQ(fallback != nullptr, !c.pictures);
        EXPECT_EQ(other->findChild<QWidget *>(QStringLiteral("resultsCard")) != nullptr, c.pictures);
        QWidget *gradient = other->findChild<QWidget *>(QStringLiteral("resultsCardGradient"));
        EXPECT_EQ(gradient != nullptr, !c.pictures);

        const QImage shot = other->grab().toImage();
        if (fallback) {
            const QPoint corner = fallback->mapTo(other, QPoint(3, fallback->height() / 2));
            // The grabbed image is in device pixels, so the logical point is scaled by its pixel
            // ratio. x = 3 at mid-height is expected to land in the white square.
            EXPECT_EQ(shot.pixelColor(corner * shot.devicePixelRatio()), QColor(Qt::white)) << "the white square";
        }
        if (gradient) {
            // Samples near the top-left, at (12, 90), and 12 pixels in from the far corner. The
            // near sample must be lighter and the far one redder than blue.
            const QColor near = shot.pixelColor(gradient->mapTo(other, QPoint(12, 90)) * shot.devicePixelRatio());
            const QColor far = shot.pixelColor(
                gradient->mapTo(other, QPoint(gradient->width() - 12, gradient->height() - 12)) * shot.devicePixelRatio());
            EXPECT_GT(near.lightness(), far.lightness()) << "light brown, darker towards the far corner";
            EXPECT_GT(far.red(), far.blue()) << "brown, not grey";
        }
        EXPECT_TRUE(other->findChild<QWidget *>(QStringLiteral("generationForm"))->isVisible());
        delete other;
    }
    // Restores the compiled-in pictures so later tests are not affected by this folder choice.
    tremolark::Assets::setFolder(QString());
}

// Signing out while the confirmation dialog waits must remove the screen and the dialog, and must
// submit no job.
TEST_F(GenerationScreen, TheDialogGoesWithItsScreenAndStartsNothing) {
    QTest::mouseClick(actionButton(), Qt::LeftButton);
    QPointer<OverlayDialog> dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QPointer<MainAppScreen> first(screen());

    // Signed out from elsewhere while the dialog waits for an answer.
    (void)root->authProvider().signOut();
    // Both pointers go null only once the screen and its dialog are deleted.
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return first.isNull() && dialog.isNull(); }));
    EXPECT_FALSE(generation().isGenerating());
    EXPECT_TRUE(server().backend().jobRequestBodies().empty());
}

TEST_F(GenerationScreen, OneFocusRingStandsOutAroundEveryKindOfControl) {
    // Puts the provider in a state with a result file, so the clear and download buttons exist to
    // be ringed.
    tremolark::MusicGenerationProviderPeer::show(generation(), {false, "", {}, {"a.mid"}});
    openAdvancedSettings();
    ASSERT_FALSE(HasFatalFailure());
    // On the brown bar, brown filled, white and tinted fields, flat text and icon buttons.
    for (const char *name : {"accountMenuButton", "selectFolderButton", "periodDropdown", "advancedSettingsToggle",
                             "temperatureSlider", "actionButton", "clearFilesButton", "downloadFileButton"}) {
        QWidget *control = find(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        // For each kind of control, the ring must cover at least 95% of the area checked at the
        // ring's reach. It must also be attached to that control, so only one ring shows at a
        // time.
        EXPECT_GE(widget_checks::focusRingCoverage(root.get(), control, tremolark::FocusRing::kReach), 0.95) << name;
        EXPECT_EQ(tremolark::FocusRing::ringed(), control) << name;
    }
    // A mouse press shows where it is by itself.
    find(QStringLiteral("periodDropdown"))->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(tremolark::FocusRing::ringed(), nullptr);
}

TEST_F(GenerationScreen, TabGoesFromTheTopBarDownTheFormThenDownTheResults) {
    // Two result files give two download buttons, which is why downloadFileButton appears twice in
    // the expected order.
    tremolark::MusicGenerationProviderPeer::show(generation(), {false, "", {}, {"a.mid", "b.mid"}});
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    find(QStringLiteral("accountMenuButton"))->setFocus(Qt::TabFocusReason);
    // Eleven tab stops walk the top bar, the form and the results, then wrap back to the account
    // button. Any scroll area or list taking focus in between would shift the sequence.
    EXPECT_EQ(widget_checks::tabOrder(11),
              (QStringList{"accountMenuButton", "selectFolderButton", "periodDropdown", "composerDropdown",
                           "instrumentationDropdown", "advancedSettingsToggle", "actionButton", "clearFilesButton",
                           "downloadFileButton", "downloadFileButton", "accountMenuButton"}))
        << "no scroll area or list in between, and round to the top";
}

// Enter activates whichever dialog button has focus. Cancel has focus when the dialog opens and
// Start is one Tab away. After Start, focus must not sit on the action button, which has become
// Cancel.
TEST_F(GenerationScreen, EnterPressesTheFocusedDialogButtonAndTheStartLeavesTheFocusOffCancel) {
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    struct Case {
        const char *what;
        int tabs;  // from the first action, "Cancel"
        bool starts;
    };
    // The Cancel case runs first, so the Start case is the only job and the body count of 1 below
    // holds.
    for (const Case &c : {Case{"Cancel", 0, false}, Case{"Start Generation", 1, true}}) {
        SCOPED_TRACE(c.what);
        actionButton()->setFocus(Qt::TabFocusReason);
        // Space on the focused action button opens the dialog by keyboard, so no answer is preset.
        QTest::keyClick(actionButton(), Qt::Key_Space);
        QPointer<OverlayDialog> dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        for (int i = 0; i < c.tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(qobject_cast<QPushButton *>(QApplication::focusWidget())->text(), QString::fromLatin1(c.what));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(tremolark::testing::waitUntil([&] { return dialog.isNull(); }));
        EXPECT_EQ(generation().isGenerating(), c.starts);
        if (c.starts)
            EXPECT_TRUE(tremolark::testing::waitUntil([&] { return jobBodies().size() == 1; }));
        else
            EXPECT_TRUE(jobBodies().empty());
    }
    // The job started in the second case is still running here, so the action button reads Cancel.
    EXPECT_EQ(actionButton()->text(), QStringLiteral("Cancel"));
    EXPECT_NE(QApplication::focusWidget(), actionButton()) << "a second key press would cancel the job";
    EXPECT_EQ(QApplication::focusWidget(), dropdown("period"));
    // Stops the job so it does not outlive the test.
    generation().cancelGeneration();
}

// At the window's smallest size both panes show their controls whole: the form is as wide as
// its controls need and only scrolls up and down; the note under the folder wraps.
TEST_F(GenerationScreen, TheSmallestWindowFitsBothPanes) {
    tremolark::MusicGenerationProviderPeer::show(generation(), {false, "", {}, {"a_rather_long_file_name_of_a_piece.mid"}});
    // The picker returns a fixed folder without any native dialog, so the folder note appears.
    generation().setFolderPicker([] { return std::optional<QString>(QStringLiteral("/home/ida/Music/Tremolark")); });
    QTest::mouseClick(find<QPushButton>(QStringLiteral("selectFolderButton")), Qt::LeftButton);
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return find(QStringLiteral("downloadFolderNote"))->isVisible(); }));
    openAdvancedSettings();
    ASSERT_FALSE(HasFatalFailure());

    // The screen's own minimum must fit inside the window's minimum, or resizing to it would
    // already cut controls.
    const QSize smallest = root->minimumSize();
    EXPECT_LE(screen()->minimumSizeHint().width(), smallest.width());
    EXPECT_LE(screen()->minimumSizeHint().height(), smallest.height());
    root->resize(smallest);
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return screen()->size() == smallest; }));
    // Flushes pending layout requests so the geometry read below is final after the resize.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    // Only the horizontal extent is checked, because the form is allowed to scroll up and down.
    // right() is left + width - 1, hence the strict comparison.
    const auto wholeIn = [](const QWidget *w, const QWidget *area) {
        const QRect r(w->mapTo(area, QPoint(0, 0)), w->size());
        return r.left() >= 0 && r.right() < area->width();
    };
    QWidget *viewport = find<QScrollArea>(QStringLiteral("generationScroll"))->viewport();
    for (const char *name : {"selectFolderButton", "periodDropdown", "composerDropdown", "instrumentationDropdown",
                             "advancedSettingsToggle", "topPSlider", "topPValue", "actionButton", "downloadFolderNoteText"})
        EXPECT_TRUE(wholeIn(find(QString::fromLatin1(name)), viewport)) << name << " cut at " << smallest.width();
    QWidget *results = find(QStringLiteral("resultsCard"));
    for (const char *name : {"clearFilesButton", "downloadFileButton"})
        EXPECT_TRUE(wholeIn(find(QString::fromLatin1(name)), results)) << name;
    const auto *note = find<QLabel>(QStringLiteral("downloadFolderNoteText"));
    // A label narrower than its text's one-line width, yet at least two lines tall, has wrapped
    // instead of widening the form.
    EXPECT_LT(note->width(), note->fontMetrics().horizontalAdvance(note->text())) << "it wraps rather than widening the form";
    EXPECT_GE(note->height(), 2 * note->fontMetrics().height());
}

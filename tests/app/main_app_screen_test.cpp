#include "auth_harness.h"

#include "devserver/backend_catalogue.h"
#include "providers/music_generation_provider.h"
#include "screens/app_initializer.h"
#include "screens/catalogue.h"
#include "screens/main_app_screen.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "widgets/overlay_dialog.h"
#include "widgets/value_slider.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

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
    QList<int> result;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        for (int p = ends.first().toInt(); p <= ends.last().toInt(); ++p)
            result << p;
    }
    return result;
}

const QString AS = QStringLiteral("Art Song"), CH = QStringLiteral("Chamber"), CO = QStringLiteral("Choral"),
              KB = QStringLiteral("Keyboard"), OR = QStringLiteral("Orchestral"),
              VO = QStringLiteral("Vocal-Orchestral");

}  // namespace

TEST(Catalogue, CompiledInAsThePositionTableAndTheStandInsFileHaveIt) {
    struct Row {
        QString period;
        QString positions;
        QStringList instrumentations;
    };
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
    const MainAppScreenState state;
    ASSERT_EQ(state.periods(), QStringList({"Baroque", "Classical", "Romantic"}));
    ASSERT_EQ(state.catalogue().keys(), state.periods());
    ASSERT_EQ(state.composersByPeriod().keys(), state.periods());

    const QRegularExpression entryForm(QStringLiteral("^[A-Za-z][A-Za-z -]*, [A-Za-z][A-Za-z -]*$"));
    const std::map<QString, int> sizes{{"Baroque", 5}, {"Classical", 7}, {"Romantic", 50}};
    for (const auto &[period, size] : sizes) {
        SCOPED_TRACE(period.toStdString());
        const QStringList composers = *state.composersByPeriod().find(period);
        EXPECT_EQ(composers, state.catalogue().find(period)->keys());
        ASSERT_EQ(composers.size(), size);
        EXPECT_TRUE(std::is_sorted(composers.begin(), composers.end())) << "plain character order";
        for (const QString &composer : composers)
            EXPECT_TRUE(entryForm.match(composer).hasMatch()) << composer.toStdString();

        QList<int> covered;
        for (const Row &row : table) {
            if (row.period != period)
                continue;
            for (int position : positions(row.positions)) {
                covered << position;
                ASSERT_LE(position, size);
                EXPECT_EQ(*state.catalogue().find(period)->find(composers.at(position - 1)), row.instrumentations)
                    << "position " << position;
            }
        }
        std::sort(covered.begin(), covered.end());
        QList<int> all(size);
        std::iota(all.begin(), all.end(), 1);
        EXPECT_EQ(covered, all) << "the table names every position once";
    }

    // The backend's stand-in checks choices against the file itself; both must agree.
    const devserver::Catalogue file = devserver::Catalogue::load(TREMOLARK_DEFAULT_CATALOGUE);
    std::size_t rows = 0;
    for (const auto &[period, composers] : state.catalogue())
        for (const auto &[composer, instrumentations] : composers) {
            ASSERT_LT(rows, file.entries().size());
            const devserver::Catalogue::Entry &entry = file.entries()[rows++];
            EXPECT_EQ(QString::fromStdString(entry.period), period);
            EXPECT_EQ(QString::fromStdString(entry.composer), composer);
            QStringList fromFile;
            for (const std::string &i : entry.instrumentations)
                fromFile << QString::fromStdString(i);
            EXPECT_EQ(fromFile, instrumentations);
        }
    EXPECT_EQ(rows, file.entries().size());
    EXPECT_EQ(rows, 62u);
}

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
    const Case texts[] = {
        {50, true, "50"},     {1, true, "1"},         {100, true, "100"},   {49.5, true, "50"},
        {50.5, true, "51"},   {49.49, true, "49"},    {1.0, false, "1.00"}, {0.95, false, "0.95"},
        {0.1, false, "0.10"}, {2.0, false, "2.00"},   {1.238, false, "1.24"}, {1.234, false, "1.23"},
        {0.125, false, "0.13"}, {0.375, false, "0.38"},
    };
    for (const Case &c : texts)
        EXPECT_EQ(tremolark::sliderValueText(c.value, c.isInt), QString::fromLatin1(c.text)) << c.value;
}

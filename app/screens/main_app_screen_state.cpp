/*
 * Keeps the generation form's choices consistent with the compiled-in catalogue. The constructor
 * moves the catalogue's three parts into members and picks the defaults. The two lookup helpers
 * read the selected period and composer, and the choose handlers call them so that a new period
 * carries down to its composer and instrumentation. The estimate and value-text helpers depend
 * only on their arguments.
 */
#include "screens/main_app_screen_state.h"

#include <cmath>

namespace tremolark {

// With fewer than three Classical composers the composer stays empty, and the instrumentation list
// then falls back to Keyboard.
MainAppScreenState::MainAppScreenState()
    : m_selectedPeriod(QStringLiteral("Classical")), m_selectedInstrumentation(QStringLiteral("Keyboard")) {
    Catalogue catalogue = Catalogue::compiledIn();
    m_periods = std::move(catalogue.periods);
    m_catalogue = std::move(catalogue.composersAndInstrumentations);
    m_composersByPeriod = std::move(catalogue.composersByPeriod);
    // The third Classical composer; the catalogue test holds the compiled-in list to that.
    const QStringList classical = composersOfSelectedPeriod();
    if (classical.size() >= 3)
        m_selectedComposer = classical.at(2);
}

QStringList MainAppScreenState::composersOfSelectedPeriod() const {
    const QStringList *composers = m_composersByPeriod.find(m_selectedPeriod);
    return composers ? *composers : QStringList();
}

QStringList MainAppScreenState::_getAvailableInstrumentations() const {
    if (const OrderedMap<QStringList> *composers = m_catalogue.find(m_selectedPeriod))
        if (const QStringList *instrumentations = composers->find(m_selectedComposer))
            return *instrumentations;
    return {QStringLiteral("Keyboard")};
}

void MainAppScreenState::choosePeriod(const QString &period) {
    // No comparison with the period before: choosing the same one resets the rest too.
    m_selectedPeriod = period;
    const QStringList composers = composersOfSelectedPeriod();
    // An unknown period, or one with no composers, changes only the period; the previous composer
    // and instrumentation are kept.
    if (composers.isEmpty())
        return;
    m_selectedComposer = composers.first();
    const QStringList instrumentations = _getAvailableInstrumentations();
    if (!instrumentations.isEmpty())
        m_selectedInstrumentation = instrumentations.first();
}

void MainAppScreenState::chooseComposer(const QString &composer) {
    m_selectedComposer = composer;
    const QStringList instrumentations = _getAvailableInstrumentations();
    if (!instrumentations.isEmpty())
        m_selectedInstrumentation = instrumentations.first();
}

void MainAppScreenState::chooseInstrumentation(const QString &instrumentation) {
    m_selectedInstrumentation = instrumentation;
}

// lround rounds halves away from zero, so 49.5 gives 50 and 50.4 also gives 50.
void MainAppScreenState::setTopK(double value) { m_topK = static_cast<int>(std::lround(value)); }

// Matching is exact and case-sensitive; any other name, the empty string included, gets the
// twelve-minute text.
QString MainAppScreenState::_getEstimatedTime(const QString &instrumentation) {
    if (instrumentation == QLatin1String("Orchestral") || instrumentation == QLatin1String("Vocal-Orchestral") ||
        instrumentation == QLatin1String("Choral"))
        return QStringLiteral("up to 15 minutes");
    if (instrumentation == QLatin1String("Art Song") || instrumentation == QLatin1String("Keyboard"))
        return QStringLiteral("up to 10 minutes");
    return QStringLiteral("up to 12 minutes");
}

QString sliderValueText(double value, bool isInt) {
    if (isInt)
        return QString::number(std::lround(value));
    return QString::number(value, 'f', 2);
}

}  // namespace tremolark

#pragma once

#include "screens/catalogue.h"

#include <QString>
#include <QStringList>

namespace tremolark {

// The generation form's state: the three choices, the three sampling values and the
// compiled-in catalogue they are chosen from. Every new screen starts from the defaults;
// nothing is saved. The selection handlers keep the choices consistent: the composer is
// always one of the period's, the instrumentation always one of the composer's.
class MainAppScreenState {
public:
    MainAppScreenState();

    const QString &selectedPeriod() const { return m_selectedPeriod; }
    const QString &selectedComposer() const { return m_selectedComposer; }
    const QString &selectedInstrumentation() const { return m_selectedInstrumentation; }
    double temperature() const { return m_temperature; }
    int topK() const { return m_topK; }
    double topP() const { return m_topP; }

    const QStringList &periods() const { return m_periods; }
    const CatalogueMap &catalogue() const { return m_catalogue; }
    const OrderedMap<QStringList> &composersByPeriod() const { return m_composersByPeriod; }

    // The composer entries of the selected period; empty when the period has none.
    QStringList composersOfSelectedPeriod() const;
    // The selected composer's instrumentations, or just "Keyboard" when the catalogue does
    // not know the period or the composer.
    QStringList _getAvailableInstrumentations() const;

    // The selection handlers.
    void choosePeriod(const QString &period);
    void chooseComposer(const QString &composer);
    void chooseInstrumentation(const QString &instrumentation);

    // The slider handlers: the two real values are kept as they come; top-k is rounded.
    void setTemperature(double value) { m_temperature = value; }
    void setTopK(double value);
    void setTopP(double value) { m_topP = value; }

    // How long a job of this instrumentation takes at most, as the confirmation dialog says it.
    static QString _getEstimatedTime(const QString &instrumentation);

private:
    QStringList m_periods;
    CatalogueMap m_catalogue;
    OrderedMap<QStringList> m_composersByPeriod;

    QString m_selectedPeriod;
    QString m_selectedComposer;
    QString m_selectedInstrumentation;
    double m_temperature = 1.0;
    int m_topK = 50;
    double m_topP = 0.95;
};

// A slider's value as its value text shows it: a whole number (halves away from zero) for
// an integer slider, otherwise fixed-point with exactly two decimals.
QString sliderValueText(double value, bool isInt);

}  // namespace tremolark

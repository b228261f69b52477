/*
 * Builds the catalogue's three shapes in one pass over the compiled-in rows, keeping periods in
 * first-seen order.
 */
#include "screens/catalogue.h"

namespace tremolark {

Catalogue Catalogue::compiledIn() {
    Catalogue catalogue;
    for (const CatalogueRow &row : catalogueRows()) {
        const QString period = QString::fromUtf8(row.period);
        const QString composer = QString::fromUtf8(row.composer);
        if (!catalogue.periods.contains(period))
            catalogue.periods << period;
        // A composer listed twice in one period keeps the later instrumentations but appears twice
        // in composersByPeriod.
        catalogue.composersAndInstrumentations[period][composer] =
            QString::fromUtf8(row.instrumentations).split(QLatin1Char(','));
        catalogue.composersByPeriod[period] << composer;
    }
    return catalogue;
}

}  // namespace tremolark

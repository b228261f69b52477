#pragma once

#include <QColor>
#include <QIcon>

namespace tremolark::icons {

// Small line icons drawn in code, crisp at any scale, in the colour asked for.
QIcon refresh(const QColor &color);    // a circular arrow
QIcon email(const QColor &color);      // an envelope
QIcon lock(const QColor &color);       // a padlock
QIcon warning(const QColor &color);    // a triangle with "!"
QIcon error(const QColor &color);      // a circle with "!"
QIcon arrowBack(const QColor &color);  // a left arrow

}  // namespace tremolark::icons

/*
 * Lets a menu action carry a space-separated role string as a dynamic property, and paints the
 * text of enabled actions whose roles include "danger" in the theme's error colour.
 */
#include "widgets/menu.h"

#include "utils/app_theme.h"

#include <QAction>
#include <QStyleOptionMenuItem>

namespace tremolark {

void Menu::setRole(QAction *action, const char *role) { action->setProperty("role", QString::fromLatin1(role)); }

void Menu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const {
    QMenu::initStyleOption(option, action);
    // Disabled entries keep the style's greyed-out colours.
    if (!action || !action->isEnabled())
        return;
    // The role is split on spaces, so "danger" matches among several roles, as in "danger wide".
    if (action->property("role").toString().split(QLatin1Char(' ')).contains(QLatin1String("danger"))) {
        const QColor red = AppTheme::colors().error;
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText,
                                         QPalette::HighlightedText})
            option->palette.setColor(role, red);
    }
}

}  // namespace tremolark

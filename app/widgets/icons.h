#pragma once

#include <QColor>
#include <QIcon>

class QLabel;
class QWidget;

namespace tremolark::icons {

// Small line icons drawn in code, crisp at any scale, in the colour asked for.
QIcon refresh(const QColor &color);    // a circular arrow
QIcon email(const QColor &color);      // an envelope
QIcon lock(const QColor &color);       // a padlock
QIcon warning(const QColor &color);    // a triangle with "!"
QIcon error(const QColor &color);      // a circle with "!"
QIcon arrowBack(const QColor &color);  // a left arrow

}  // namespace tremolark::icons

namespace tremolark {

// The generation screen's icons by shape, as pixmaps at a given size.
enum class IconShape {
    MusicNote,
    Cancel,
    Tune,
    LibraryMusic,
    Clock,
    ExpandMore,
    ExpandLess,
    Download,    // an arrow into a tray
    FolderOpen,  // an open folder
    Folder,      // a closed folder
    Info,        // a circle with "i"
    Error,       // a filled circle with "!"
    Clear,       // a cross
    AccountCircle,
    LockReset,
    Logout,
    Delete,
};

QIcon drawnIcon(IconShape shape, const QColor &color, int size = 24);
// A label showing the icon, for title rows.
QLabel *iconLabel(IconShape shape, const QColor &color, int size, QWidget *parent = nullptr);

}  // namespace tremolark

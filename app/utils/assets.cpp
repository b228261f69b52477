#include "utils/assets.h"

#include <QPixmapCache>

// The resources live in a static library, whose unreferenced objects the linker drops, so
// they are registered by hand. Outside any namespace, as Q_INIT_RESOURCE requires.
static void initResources() { Q_INIT_RESOURCE(assets); }

namespace tremolark {
namespace {

const QString &defaultFolder() {
    static const QString folder = QStringLiteral(":/assets/images");
    return folder;
}

QString &currentFolder() {
    static QString folder = defaultFolder();
    return folder;
}

}  // namespace

QPixmap Assets::logo() { return image(QStringLiteral("logo.png")); }
QPixmap Assets::nibPion() { return image(QStringLiteral("NibPion.jpg")); }
QPixmap Assets::nibLogin() { return image(QStringLiteral("NibLogin.jpg")); }

QPixmap Assets::image(const QString &name) {
    registerResources();
    const QString path = currentFolder() + QLatin1Char('/') + name;
    // Decoding the large background takes a while; screens ask for it on every rebuild.
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap))
        return pixmap;
    if (pixmap.load(path))
        QPixmapCache::insert(path, pixmap);
    return pixmap;
}

void Assets::setFolder(const QString &folder) { currentFolder() = folder.isEmpty() ? defaultFolder() : folder; }

QString Assets::folder() { return currentFolder(); }

void Assets::registerResources() {
    static const bool registered = [] {
        initResources();
        return true;
    }();
    (void)registered;
}

}  // namespace tremolark

#include "utils/assets.h"

#include <QImageReader>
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

// The smallest whole number of eighths of `natural` that covers `wanted`: the JPEG decoder
// makes those sizes directly while it reads; any other size takes a further scaling pass.
QSize eighthsCovering(QSize natural, QSize wanted) {
    int eighths = 1;
    while (eighths < 8 && (qint64(natural.width()) * eighths < qint64(wanted.width()) * 8 ||
                           qint64(natural.height()) * eighths < qint64(wanted.height()) * 8))
        ++eighths;
    return QSize(int((qint64(natural.width()) * eighths + 7) / 8), int((qint64(natural.height()) * eighths + 7) / 8));
}

}  // namespace

QPixmap Assets::logo() { return image(QStringLiteral("logo.png")); }
QPixmap Assets::nibPion() { return image(kNibPion); }
QPixmap Assets::nibLogin() { return image(kNibLogin); }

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

QImage Assets::decodeFor(const QString &name, const std::function<QSize(QSize natural)> &pixelsFor) {
    QImageReader reader(currentFolder() + QLatin1Char('/') + name);
    const QSize natural = reader.size();
    if (!natural.isValid())
        return QImage();
    const QSize wanted = pixelsFor(natural);
    if (wanted.isEmpty())
        return QImage();
    reader.setScaledSize(eighthsCovering(natural, wanted));
    return reader.read();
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

#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

namespace tremolark {

// The pictures compiled in under ":/assets/images". Each getter returns a null pixmap when its
// picture cannot be loaded, so that a screen can draw its fallback instead.
class Assets {
public:
    static constexpr QLatin1String kNibPion{"NibPion.jpg"};
    static constexpr QLatin1String kNibLogin{"NibLogin.jpg"};

    static QPixmap logo();      // logo.png, 256 x 256: the top bar shows it at 40 x 40
    static QPixmap nibPion();   // NibPion.jpg: parchment behind the sign-in banner and the results
    static QPixmap nibLogin();  // NibLogin.jpg: the sign-in banner's plate

    // A picture by file name, e.g. "logo.png", from the current folder.
    static QPixmap image(const QString &name);

    // A picture read for drawing at the device pixels `pixelsFor` gives for its own size: decoded
    // at the cheapest size at least that large (a JPEG is scaled while it is read, so a large
    // picture shown small is never held at full size); null when the picture cannot be read.
    static QImage decodeFor(const QString &name, const std::function<QSize(QSize natural)> &pixelsFor);

    // Where the pictures are read from. Tests point it at an empty folder to see the fallbacks;
    // an empty text restores the compiled-in pictures.
    static void setFolder(const QString &folder);
    static QString folder();

    // Registers the compiled-in assets (the face and the pictures); safe to call more than once.
    static void registerResources();
};

}  // namespace tremolark

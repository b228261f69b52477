/*
 * Checks the picture loader: the pictures compiled into resources and their sizes, null pixmaps
 * when the folder points somewhere empty, the reduced size a picture is decoded at for a wanted
 * size, and that the build-time painter program reproduces the compiled bytes. Assets keeps one
 * current folder shared by all calls, so the test that changes it puts the default back before it
 * ends.
 */
#include "qt_printers.h"
#include "utils/assets.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tremolark::Assets;

TEST(Assets, PicturesAreCompiledInAtTheirSizes) {
    EXPECT_EQ(Assets::logo().size(), QSize(256, 256));
    EXPECT_EQ(Assets::nibPion().size(), QSize(1600, 1000));
    EXPECT_EQ(Assets::nibLogin().size(), QSize(640, 480));
    // An unknown name gives a null image rather than an error.
    EXPECT_TRUE(Assets::image(QStringLiteral("no-such-picture.png")).isNull());
}

TEST(Assets, AFolderWithoutThePicturesGivesNullPixmapsForTheFallbacks) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Every later lookup now reads from the empty folder, so all three fallback pixmaps are null.
    Assets::setFolder(empty.path());
    EXPECT_TRUE(Assets::logo().isNull());
    EXPECT_TRUE(Assets::nibPion().isNull());
    EXPECT_TRUE(Assets::nibLogin().isNull());
    // An empty string resets the folder to the compiled-in resource path, which the next line
    // confirms.
    Assets::setFolder(QString());
    EXPECT_EQ(Assets::folder(), QStringLiteral(":/assets/images"));
    EXPECT_FALSE(Assets::logo().isNull());
}

TEST(Assets, APictureIsReadAtTheSmallestEighthOfItsSizeThatCoversTheWantedSize) {
    struct Case {
        const char *name;
        QSize wanted;
        QSize read;  // 0 x 0: nothing (a null image)
    };
    // The picture is read at k/8 of its natural size, for the smallest k whose size covers the
    // wanted size in both directions. NibPion is 1600 x 1000: for 450 x 281, 2/8 (400 x 250) is
    // too narrow, so 3/8 (600 x 375) is read. 1 x 1 gives 1/8 (200 x 125), and anything larger
    // than the picture is capped at 1600 x 1000. For NibLogin (640 x 480), 226 x 170 gives 3/8
    // (240 x 180).
    const Case cases[] = {
        {"NibPion.jpg", {450, 281}, {600, 375}},   {"NibPion.jpg", {400, 250}, {400, 250}},
        {"NibPion.jpg", {401, 10}, {600, 375}},    {"NibPion.jpg", {1, 1}, {200, 125}},
        {"NibPion.jpg", {1600, 1000}, {1600, 1000}}, {"NibPion.jpg", {3200, 2000}, {1600, 1000}},
        {"NibLogin.jpg", {226, 170}, {240, 180}},  {"NibPion.jpg", {0, 0}, {0, 0}},
        {"no-such-picture.jpg", {10, 10}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " for " + std::to_string(c.wanted.width()) + "x" +
                     std::to_string(c.wanted.height()));
        QSize seen;
        // The callback receives the picture's natural size and returns the wanted size; seen
        // records what it was given.
        const auto wanted = [&](QSize natural) {
            seen = natural;
            return c.wanted;
        };
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(Assets::decodeFor(name, wanted).size(), c.read);
        // Only when a picture was read must the callback have been given the full natural size;
        // null results skip this check.
        if (!c.read.isEmpty()) {
            EXPECT_EQ(seen, Assets::image(name).size()) << "asked with the picture's own size";
        }
    }
}

// The pictures are painted at build time; another run must give the very bytes compiled in, or
// builds (and the screenshots compared between them) would differ from machine to machine.
TEST(Assets, PaintingAgainGivesTheSameBytes) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess painter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the painter run without a display. Leak detection is off, so a
    // sanitiser build does not turn leaks into a nonzero exit code.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    painter.setProcessEnvironment(environment);
    // The painter program is named by a build-defined macro and gets the output folder as its only
    // argument; it has 60 seconds to finish.
    painter.start(QStringLiteral(TREMOLARK_PAINT_ASSETS), {out.path()});
    ASSERT_TRUE(painter.waitForFinished(60000)) << painter.errorString().toStdString();
    ASSERT_EQ(painter.exitCode(), 0) << painter.readAllStandardError().toStdString();

    for (const char *name : {"images/logo.png", "images/NibPion.jpg", "images/NibLogin.jpg", "icons/check.png",
                             "icons/chevron-down.png"}) {
        SCOPED_TRACE(name);
        const QString file = QString::fromLatin1(name);
        QFile compiled(QStringLiteral(":/assets/") + file);
        // section(1) drops the first path segment, so images/logo.png, compiled in at
        // :/assets/images/logo.png, is compared with logo.png directly inside the output folder.
        QFile painted(out.filePath(file.section(QLatin1Char('/'), 1)));
        ASSERT_TRUE(compiled.open(QIODevice::ReadOnly));
        ASSERT_TRUE(painted.open(QIODevice::ReadOnly));
        EXPECT_TRUE(compiled.readAll() == painted.readAll());
    }
}

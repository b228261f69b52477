// Renders the application's screens to PNG files, for people to look at. Run it under a
// real X server (scripts/screenshots starts Xvfb) so that the system fonts are used.
#include "providers/auth_provider.h"
#include "providers/music_generation_provider.h"
#include "screens/account_menu.h"
#include "screens/main_app_screen.h"
#include "widgets/overlay_dialog.h"
#include "screens/app_initializer.h"
#include "screens/splash_screen.h"
#include "screens/terms_conditions_screen.h"
#include "widgets/math_captcha.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "utils/assets.h"
#include "widgets/menu.h"
#include "widgets/notice_area.h"

#include "devserver/dev_server.h"

#include <firebase/app.h>
#include <firebase/credential_store.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QAbstractButton>
#include <QAction>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <vector>

using namespace std::chrono_literals;
using tremolark::Assets;
using tremolark::NoticeColor;
using tremolark::TremolarkApp;

namespace {

// Folder every picture is written to. main sets it from the first argument, or to "screenshots",
// before anything is saved, and each output path joins a file name onto it.
QString g_directory;

// Resizes and shows the window, waits 400 ms, then grabs it into name + ".png". A written path
// goes to stdout and a failed write to stderr, so one bad file never stops the run. The same
// window can be saved several times at different sizes.
void save(QWidget &window, const QString &name, QSize size = {1280, 920}) {
    window.resize(size);
    window.show();
    QTest::qWait(400);  // let animations and queued shows settle
    const QString path = QDir(g_directory).filePath(name + QStringLiteral(".png"));
    // grab() takes the widget at the size just set, children included.
    if (!window.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// The pictures as the screens use them: the sign-in banner (NibPion under 15 % white, NibLogin
// in front at full height, top centre), the results side (NibPion under 78 % white), the logo
// at 40 x 40 on the brown bar, and each picture whole.
QImage contactSheet(qreal ratio) {
    // The sheet is laid out in logical units of 1280 x 900. Its pixel buffer is that times ratio
    // (2560 x 1800 at ratio 2), and setDevicePixelRatio keeps every coordinate below in logical
    // units.
    const QSize size(1280, 900);
    QImage sheet(size * ratio, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(ratio);
    sheet.fill(QColor(0x1E, 0x1B, 0x18));
    QPainter p(&sheet);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPixmap pion = Assets::nibPion(), login = Assets::nibLogin(), logo = Assets::logo();

    // Fills a box with a picture the way a cover background does, then lays a white veil over it.
    // The veil's alpha is white * 255, so 0.15 gives 38 and 0.78 gives 199. save/restore keeps the
    // clip from reaching later drawing.
    auto cover = [&](const QRectF &box, const QPixmap &picture, double white) {
        p.save();
        p.setClipRect(box);
        // Scales until both sides cover the box, then centres it. A 400 x 300 picture in the 450 x
        // 180 banner becomes 450 x 337.5, and the clip cuts off what hangs over the top and
        // bottom.
        const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRectF(box.center() - QPointF(scaled.width(), scaled.height()) / 2, scaled), picture,
                     QRectF(picture.rect()));
        p.fillRect(box, QColor(255, 255, 255, qRound(white * 255)));
        p.restore();
    };
    const QRectF banner(40, 40, 450, 180);
    cover(banner, pion, 0.15);
    // Scales NibLogin to the banner's 180 px height at its own aspect ratio, then centres it on
    // the banner's middle. A 300 x 200 picture would come out 270 wide.
    const double width = login.width() * banner.height() / login.height();
    p.drawPixmap(QRectF(banner.center().x() - width / 2, banner.top(), width, banner.height()), login,
                 QRectF(login.rect()));

    const QRectF results(530, 40, 710, 420);
    cover(results, pion, 0.78);

    // The brown bar sits under the banner. It is filled with the primary button colour so the logo
    // and title look as they do on the top bar.
    const QRectF bar(40, 260, 450, 64);
    p.fillRect(bar, QColor::fromRgba(tremolark::AppTheme::kPrimaryButtonFill));
    QPainterPath rounded;
    // The logo area is a 40 x 40 square inset 12 px, with corners of radius 8. Clipping to this
    // path rounds the logo's corners.
    rounded.addRoundedRect(QRectF(bar.left() + 12, bar.top() + 12, 40, 40), 8, 8);
    p.save();
    p.setClipPath(rounded);
    p.drawPixmap(QRectF(bar.left() + 12, bar.top() + 12, 40, 40), logo, QRectF(logo.rect()));
    p.restore();
    // The title starts 64 px in: the 12 px inset, the 40 px logo and another 12 px gap.
    QFont title(QString::fromLatin1(tremolark::AppTheme::kDisplayFamily));
    title.setPixelSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(bar.left() + 64, bar.top(), 380, bar.height()), Qt::AlignVCenter, QStringLiteral("Moss Wren's Tremolark"));

    // The target rectangles are fixed, so each picture is stretched to that rectangle's size
    // whatever its own aspect ratio.
    p.drawPixmap(QRectF(40, 360, 256, 256), logo, QRectF(logo.rect()));
    p.drawPixmap(QRectF(320, 360, 320, 240), login, QRectF(login.rect()));
    p.drawPixmap(QRectF(660, 490, 580, 362), pion, QRectF(pion.rect()));
    return sheet;
}

// Twenty captcha pictures of different problems and seeds, at twice their size, to judge
// whether a person reads each problem at a glance.
void captchaDraws() {
    // A 4 x 5 grid gives twenty cells. Each cell is the area at twice size (396 x 116) plus 24 px
    // of margin, 420 x 140, so the sheet is 1680 x 700.
    constexpr int kColumns = 4, kRows = 5;
    const QSizeF area(198, 58);
    const qreal scale = 2;
    const QSize cell((area * scale).toSize() + QSize(24, 24));
    QImage sheet(QSize(cell.width() * kColumns, cell.height() * kRows), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    // The generator is seeded with a constant. Every draw below comes from it in a fixed order.
    tremolark::DefaultRandom random(2024);
    const QString operators[] = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("×")};
    for (int i = 0; i < kColumns * kRows; ++i) {
        // Each problem takes two operand draws and one operator draw. The "×" case then takes two
        // more, and the painter's seed takes one more. Changing any draw shifts every later
        // problem on the sheet.
        int a = 1 + random.nextInt(20), b = 1 + random.nextInt(20);
        const QString &op = operators[random.nextInt(3)];
        // For subtraction the larger operand goes first.
        if (op == QLatin1String("-") && a < b)
            std::swap(a, b);
        if (op == QLatin1String("×"))
            a = 1 + random.nextInt(10), b = 1 + random.nextInt(10);
        p.save();
        // Moves to the cell's corner. For i = 5 that is column 1, row 1, so (420 + 12, 140 + 12) =
        // (432, 152).
        p.translate((i % kColumns) * cell.width() + 12, (i / kColumns) * cell.height() + 12);
        p.scale(scale, scale);
        p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1));
        p.setBrush(QColor(0xEE, 0xEE, 0xEE));
        // This border is drawn in the doubled coordinates. The 0.5 offset puts the 1 px pen on
        // whole pixels, and the following translate(1, 1) keeps the captcha inside the border.
        p.drawRoundedRect(QRectF(0.5, 0.5, area.width() + 1, area.height() + 1), 8, 8);
        p.translate(1, 1);
        tremolark::CaptchaPainter(a, b, op, random.nextInt(1000)).paint(p, area);
        p.restore();
    }
    // Painting has to end before the image is written.
    p.end();
    const QString path = QDir(g_directory).filePath(QStringLiteral("captcha-draws.png"));
    if (sheet.save(path))
        std::printf("%s\n", qPrintable(path));
}

// The standard controls and the roles of the theme, side by side.
void themeGallery() {
    // A dark page with a grid. The control card takes column 0 over rows 0 to 2, the coloured
    // boxes go in column 1, and the bar and the link go below the card.
    QWidget page;
    tremolark::AppTheme::setRole(&page, "darkScreen");
    auto *grid = new QGridLayout(&page);
    grid->setContentsMargins(32, 32, 32, 32);
    grid->setSpacing(24);

    auto *card = new QFrame;
    tremolark::AppTheme::setRole(card, "card");
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // Appends a widget to the card's column and gives it a theme role when one is passed. With
    // nullptr it keeps the theme's default look.
    auto add = [&](QWidget *widget, const char *role = nullptr) {
        if (role)
            tremolark::AppTheme::setRole(widget, role);
        column->addWidget(widget);
        return widget;
    };
    add(new QLabel(QStringLiteral("Moss Wren's Tremolark")), "title");
    add(new QLabel(QStringLiteral("Music Generation")), "heading");
    add(new QLabel(QStringLiteral("Classical Score Generation with AI")), "dimmed");
    add(new QLabel(QStringLiteral("⚠️ Please accept the Terms to continue")), "error");
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Baroque"), QStringLiteral("Classical"), QStringLiteral("Romantic")});
    combo->setCurrentIndex(1);
    add(combo);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(10, 200);
    slider->setValue(100);
    add(slider);
    auto *check = new QCheckBox(QStringLiteral("I agree to the Terms and License Agreement"));
    check->setChecked(true);
    add(check);
    add(new QCheckBox(QStringLiteral("Not ticked")));
    add(new QLineEdit(QStringLiteral("ada@example.com")));
    auto *primary = new QPushButton(QStringLiteral("Generate Music"));
    tremolark::AppTheme::applyPrimaryButtonStyle(primary);
    add(primary);
    add(new QPushButton(QStringLiteral("Cancel")), "danger");
    add(new QPushButton(QStringLiteral("Resend verification email")), "link");
    add(new QPushButton(QStringLiteral("Don't have an account? Sign Up")), "text");
    add(new QPushButton(QStringLiteral("Select Folder")));
    grid->addWidget(card, 0, 0, 3, 1);

    // Builds a framed, word-wrapped label with the given frame role. A null textRole leaves the
    // label's text unstyled.
    auto box = [&](const char *role, const QString &text, const char *textRole) {
        auto *frame = new QFrame;
        tremolark::AppTheme::setRole(frame, role);
        auto *label = new QLabel(text, frame);
        label->setWordWrap(true);
        if (textRole)
            tremolark::AppTheme::setRole(label, textRole);
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->addWidget(label);
        return frame;
    };
    grid->addWidget(box("errorBox", QStringLiteral("Login Error\nOops! Wrong password."), "error"), 0, 1);
    grid->addWidget(box("infoBox", QStringLiteral("📧 Check your email!"), nullptr), 1, 1);
    grid->addWidget(box("warningBox", QStringLiteral("⚠️ Check your SPAM folder!"), nullptr), 2, 1);
    grid->addWidget(box("topBar", QStringLiteral("Moss Wren's Tremolark"), "barTitle"), 3, 0);
    grid->addWidget(box("tinted", QStringLiteral("Estimated time: up to 10 minutes"), nullptr), 3, 1);
    auto *link = new QPushButton(QStringLiteral("Terms and License Agreement"));
    tremolark::AppTheme::setRole(link, "linkOnDark");
    grid->addWidget(link, 4, 0);

    // One page is saved twice, so the same layout shows at a laptop's size and at a desktop's.
    save(page, QStringLiteral("theme-gallery"), {1280, 800});
    save(page, QStringLiteral("theme-gallery-large"), {1920, 1080});

    // The menu is its own popup window, so it is grabbed directly rather than through save. Its
    // path is not printed.
    tremolark::Menu menu;
    menu.addAction(QStringLiteral("User: ada@example.com"))->setEnabled(false);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Reset Password"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Sign Out"));
    menu.addSeparator();
    tremolark::Menu::setRole(menu.addAction(QStringLiteral("Delete Account")), "danger");
    menu.popup(QPoint(40, 40));
    QTest::qWait(200);
    menu.grab().save(QDir(g_directory).filePath(QStringLiteral("theme-menu.png")));
    menu.close();
}

// Polls the router for up to 8 s. Callers only print a message on false and keep going, so a stuck
// screen yields pictures of the wrong screen, not a stop.
bool waitForRoute(TremolarkApp &root, tremolark::Route route) {
    return QTest::qWaitFor([&] { return root.router()->currentRoute() == route; }, 8000);
}

// Finds a button by object name anywhere under root. If none matches, the click quietly does
// nothing and the next picture shows the screen unchanged.
void click(QWidget &root, const char *name) {
    if (auto *button = root.findChild<QAbstractButton *>(QString::fromLatin1(name)))
        QTest::mouseClick(button, Qt::LeftButton);
}

// Clears the field, then types key by key, so the field's handlers see every keystroke as a user's
// would. A missing field is skipped.
void type(QWidget &root, const char *name, const QString &text) {
    if (auto *field = root.findChild<QLineEdit *>(QString::fromLatin1(name))) {
        field->clear();
        QTest::keyClicks(field, text);
    }
}

// A small laptop's window, the smallest the window goes, and a desktop's.
std::vector<std::pair<QString, QSize>> windowSizes(const QWidget &root) {
    // The minimum size is read when called, and the suffix carries its numbers. A minimum of 800 x
    // 600 would give "smallest-800x600".
    const QSize smallest = root.minimumSize();
    return {{QStringLiteral("1024x700"), {1024, 700}},
            {QStringLiteral("smallest-%1x%2").arg(smallest.width()).arg(smallest.height()), smallest},
            {QStringLiteral("1920x1080"), {1920, 1080}}};
}

// The generation screen in each of its states, at a laptop's and at a desktop's window size.
void generationScreen(TremolarkApp &root, devserver::DevServer &server) {
    // The states follow one another on one root, and each step relies on the one before: defaults,
    // advanced settings, focus, dialog, running, failed, completed, downloaded, folder chosen.
    tremolark::MusicGenerationProvider &generation = root.musicGenerationProvider();
    const auto shot = [&](const char *state) {
        for (const auto &[suffix, size] : windowSizes(root))
            save(root, QStringLiteral("generation-%1-%2").arg(QLatin1String(state), suffix), size);
    };
    // The dialog answers on the next turn of the loop: first the job starts, then it ends.
    const auto waitForJob = [&] {
        // First waits up to 8 s for the job to start, then up to 20 s for it to end. If it never
        // starts, the second wait is skipped and the message is printed.
        if (!QTest::qWaitFor([&] { return generation.isGenerating(); }, 8000) ||
            !QTest::qWaitFor([&] { return !generation.isGenerating(); }, 20000))
            std::fprintf(stderr, "the job did not end\n");
    };

    shot("defaults");
    click(root, "advancedSettingsToggle");
    shot("advanced");
    // The keyboard focus on a brown button, then on a list.
    root.activateWindow();
    for (const char *name : {"selectFolderButton", "periodDropdown"})
        if (auto *control = root.findChild<QWidget *>(QString::fromLatin1(name))) {
            control->setFocus(Qt::TabFocusReason);
            save(root, QStringLiteral("generation-focus-%1").arg(QLatin1String(name)), {1024, 700});
        }

    // The action button with no job running opens the time dialog. It is shot, then dismissed with
    // its cancel button.
    click(root, "actionButton");
    shot("dialog");
    click(root, "generationTimeCancel");

    server.backend().setPhases(1000000, 0);  // stays queued until released
    // Set again before each click that should start a job.
    tremolark::OverlayDialog::setNextAnswer(1);
    click(root, "actionButton");
    (void)QTest::qWaitFor([&] { return generation.statusMessage().startsWith(QStringLiteral("🐱 Cats are lining up")) ||
                                       generation.statusMessage().startsWith(QStringLiteral("😺 Musical kitties")); },
                          8000);
    // Taken once one of the two queued-status texts shows, or after 8 s either way.
    shot("running");
    click(root, "actionButton");  // Cancel

    // The next job ends FAILED with an error text in data.error.
    server.backend().setPhases(1, 1);
    server.backend().setFinalAnswer(
        nlohmann::json{{"status", "FAILED"}, {"data", {{"error", "The model could not load its weights"}}}});
    tremolark::OverlayDialog::setNextAnswer(1);
    click(root, "actionButton");
    waitForJob();
    shot("failed");

    // Clears the forced answer so the following job completes normally.
    server.backend().setFinalAnswer(std::nullopt);
    tremolark::OverlayDialog::setNextAnswer(1);
    click(root, "actionButton");
    waitForJob();
    shot("completed");

    // Downloads into a folder of our own, then a chosen folder on the card.
    const QTemporaryDir home;
    // The Downloads folder lives in a temporary folder that is removed when `home` goes out of
    // scope at the end of this function.
    const QString downloads = QDir(home.path()).filePath(QStringLiteral("Downloads"));
    QDir().mkpath(downloads);
    // The first lambda answers with the Downloads folder and the second with an empty string.
    generation.setUserFolders({[downloads] { return downloads; }, [] { return QString(); }});
    click(root, "downloadFileButton");
    // Polls the first generated file until it has a local path, for up to 20 s.
    if (!QTest::qWaitFor([&] { return generation.generatedFiles().at(0).localPath().has_value(); }, 20000))
        std::fprintf(stderr, "the download did not end\n");
    shot("downloaded");
    // The chosen folder is never created; the picker simply returns its path.
    const QString chosen = QDir(home.path()).filePath(QStringLiteral("Music/Tremolark/Cat symphonies of the winter"));
    generation.setFolderPicker([chosen] { return std::optional<QString>(chosen); });
    click(root, "selectFolderButton");
    shot("folder-chosen");
}

// The account menu open over the generation screen, and the deletion dialog it leads to.
void accountMenu(TremolarkApp &root) {
    // Found by object name. Without it, no account-menu picture is made.
    auto *button = root.findChild<tremolark::AccountMenuButton *>(QStringLiteral("accountMenuButton"));
    if (!button) {
        std::fprintf(stderr, "no account menu button\n");
        return;
    }
    // For each size the window is resized and shown first, so the menu opens at the spot that size
    // gives it.
    for (const auto &[suffix, size] : windowSizes(root)) {
        root.resize(size);
        root.show();
        QTest::qWait(200);
        tremolark::Menu *menu = button->openMenu();
        QTest::qWait(400);
        // The menu is a window of its own; it goes onto the picture where it stands.
        QPixmap shot = root.grab();
        {
            QPainter painter(&shot);
            // mapFromGlobal turns the menu's screen position into the root's coordinates. The
            // braces end the painter before the pixmap is saved.
            painter.drawPixmap(root.mapFromGlobal(menu->pos()), menu->grab());
        }
        menu->close();
        const QString path = QDir(g_directory).filePath(QStringLiteral("account-menu-%1.png").arg(suffix));
        if (shot.save(path))
            std::printf("%s\n", qPrintable(path));
    }
    // Opened once more, at the last size of the loop. Triggering the entry named
    // deleteAccountEntry brings up the deletion dialog, which is then shot at every size and
    // cancelled.
    tremolark::Menu *menu = button->openMenu();
    QTest::qWait(200);
    for (QAction *action : menu->actions())
        if (action->objectName() == QStringLiteral("deleteAccountEntry"))
            action->trigger();
    menu->close();
    for (const auto &[suffix, size] : windowSizes(root))
        save(root, QStringLiteral("account-delete-dialog-%1").arg(suffix), size);
    click(root, "deleteAccountCancel");
}

// The screens of the signed-out and signed-in user, against the stand-in services.
void accountScreens() {
    devserver::Options options;
    options.log = [](const std::string &) {};
    devserver::DevServer server(options);
    server.start();
    // One Account value is reused for all three accounts: ada (verified), bea (unverified), and an
    // unverified one whose local part is 64 'c's. Fields not reassigned carry over, so all three
    // share the same password hash.
    devserver::Account account;
    account.uid = "uid-ada";
    account.email = "ada@example.com";
    account.passwordHash = devserver::Store::hashPassword("correct-horse");
    account.emailVerified = true;
    server.store().putAccount(account);
    account.uid = "uid-bea";
    account.email = "bea@example.com";
    account.emailVerified = false;
    server.store().putAccount(account);
    account.uid = "uid-long";
    account.email = std::string(64, 'c') + "@example.com";
    server.store().putAccount(account);

    firebase::ServiceSettings settings;
    settings.authEmulatorHost = QString::fromStdString(server.hostPort());
    settings.firestoreEmulatorHost = QString::fromStdString(server.hostPort());
    settings.credentialStore = std::make_shared<firebase::MemoryCredentialStore>();
    // Blocks until the default Firebase app exists. It must come before the root below, because a
    // root made with no default app shows the router's error placeholder, as main's first picture
    // does.
    QCoro::waitFor(firebase::App::initializeApp({QStringLiteral("stand-in-key"), QStringLiteral("1:1:web:1"), QStringLiteral("1"),
                                                 QStringLiteral("demo-tremolark"), QString()},
                                                settings));
    tremolark::AuthTimings timings;
    timings.retryDelay = 10ms;
    tremolark::backend::BackendSettings backend;
    backend.baseUrl = QString::fromStdString(server.baseUrl());
    {
        // The factories capture timings and backend by reference. Both outlive this root, which is
        // destroyed at the closing brace.
        TremolarkApp root(TremolarkApp::ServiceFactories{
            [&] { return std::make_unique<tremolark::AuthProvider>(timings, backend); },
            [&] { return std::make_unique<tremolark::MusicGenerationProvider>(backend, tremolark::GenerationTimings{200ms}); }});
        // The sign-in screen comes up once the account service has settled.
        if (!waitForRoute(root, tremolark::Route::Login))
            std::fprintf(stderr, "the sign-in screen did not come up\n");
        save(root, QStringLiteral("login"));
        save(root, QStringLiteral("login-small"), QSize(720, 560));

        // Sign-up mode, terms not yet ticked, then ticked with an answer typed.
        click(root, "modeToggleButton");
        type(root, "emailField", QStringLiteral("new.composer@example.com"));
        type(root, "passwordField", QStringLiteral("a-long-secret"));
        save(root, QStringLiteral("login-signup"));
        // Ticked directly rather than clicked, since the checkbox is only found by name.
        if (auto *terms = root.findChild<QCheckBox *>(QStringLiteral("termsCheckbox")))
            terms->setChecked(true);
        type(root, "captchaAnswerField", QStringLiteral("7"));
        save(root, QStringLiteral("login-signup-ticked"));
        save(root, QStringLiteral("login-signup-small"), QSize(720, 560));
        // Back to sign-in mode for the attempts below.
        click(root, "modeToggleButton");

        // A wrong password for ada brings up the error box shot next.
        type(root, "emailField", QStringLiteral("ada@example.com"));
        type(root, "passwordField", QStringLiteral("not-the-one"));
        click(root, "authButton");
        (void)QTest::qWaitFor([&] { return root.findChild<QWidget *>(QStringLiteral("errorBox"))->isVisible(); }, 8000);
        save(root, QStringLiteral("login-error"));

        // The keyboard focus on the address field, as the screen opens, and on the bottom link.
        root.activateWindow();
        if (auto *field = root.findChild<QWidget *>(QStringLiteral("emailField")))
            field->setFocus(Qt::TabFocusReason);
        save(root, QStringLiteral("login-focus-email"), QSize(1024, 700));
        if (auto *link = root.findChild<QWidget *>(QStringLiteral("termsButton")))
            link->setFocus(Qt::TabFocusReason);
        save(root, QStringLiteral("login-focus-terms-link"), QSize(1024, 700));

        // A sign-in refused for an unverified address of 64 characters before "@".
        type(root, "emailField", QString(64, QLatin1Char('c')) + QStringLiteral("@example.com"));
        // The right password, but the account is unverified, so the sign-in is refused with the
        // verification notice.
        type(root, "passwordField", QStringLiteral("correct-horse"));
        click(root, "authButton");
        (void)QTest::qWaitFor(
            [&] { return root.findChild<QWidget *>(QStringLiteral("verificationNotice"))->isVisible(); }, 8000);
        // A long-address notice is posted by hand, to see how the notice area copes with the
        // 64-character address.
        root.notices().showNotice({QStringLiteral("📧 Verification email sent to ") + QString(64, QLatin1Char('c')) +
                                       QStringLiteral("@example.com! Check spam folder."),
                                   NoticeColor::Success, 30s});
        // Resized and given 300 ms first, so that ensureWidgetVisible scrolls within the final
        // layout, with margins of 0 and 120 px.
        root.resize(1024, 700);
        QTest::qWait(300);  // laid out at this size first
        if (auto *area = root.findChild<QScrollArea *>(QStringLiteral("loginScrollArea")))
            area->ensureWidgetVisible(root.findChild<QWidget *>(QStringLiteral("verificationAddress")), 0, 120);
        save(root, QStringLiteral("login-verification-long-address"), QSize(1024, 700));
        // Cleared so the notice does not show in later pictures.
        root.notices().removeAll();

        // A sign-in refused for an unverified address: the verification notice.
        type(root, "emailField", QStringLiteral("bea@example.com"));
        type(root, "passwordField", QStringLiteral("correct-horse"));
        click(root, "authButton");
        (void)QTest::qWaitFor(
            [&] { return root.findChild<QWidget *>(QStringLiteral("verificationNotice"))->isVisible(); }, 8000);
        // Extra time for the notice to settle before it is shot.
        QTest::qWait(200);
        save(root, QStringLiteral("login-verification"));
        save(root, QStringLiteral("login-verification-small"), QSize(720, 560));

        type(root, "emailField", QStringLiteral("ada@example.com"));
        type(root, "passwordField", QStringLiteral("correct-horse"));
        click(root, "authButton");
        if (!waitForRoute(root, tremolark::Route::Main))
            std::fprintf(stderr, "the main screen did not come up\n");
        save(root, QStringLiteral("main"));
        // The generation screen goes first. The account menu picture opens over it, and its delete
        // dialog is cancelled at the end.
        generationScreen(root, server);
        accountMenu(root);
    }
    // Runs after the root's scope has closed, so nothing still uses the app or the server when
    // they go.
    firebase::App::deleteDefault();
    server.stop();
}

}  // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    // The output folder is the first argument, or "screenshots" under the working directory.
    // mkpath creates any missing parents.
    g_directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_directory);
    // The theme is applied before any widget is made, so every picture uses it.
    tremolark::AppTheme::applyToApplication();

    {
        // No default Firebase app: the router's error placeholder.
        TremolarkApp root;
        // A root made with no service factories, at a time when no default Firebase app exists
        // yet.
        save(root, QStringLiteral("error-placeholder"));
    }
    {
        // The splash fills the frame through a layout. The notice area is a child outside the
        // layout, so it floats over the splash.
        QWidget frame;
        auto *layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new tremolark::SplashScreen);
        auto *notices = new tremolark::NoticeArea(&frame);
        save(frame, QStringLiteral("splash"));

        // Each notice is removed before the next is shown, so each picture holds one.
        notices->showNotice({QStringLiteral("Deleting account..."), NoticeColor::Neutral, 30s, true});
        save(frame, QStringLiteral("notice-progress"));
        notices->removeAll();
        notices->showNotice({QStringLiteral("📧 Verification email sent to ada@example.com! Check spam folder."),
                             NoticeColor::Success, 30s});
        save(frame, QStringLiteral("notice-success"));
        notices->removeAll();
        notices->showNotice({QStringLiteral("❌ Failed to resend email: Exception: No userId available to resend verification"),
                             NoticeColor::Failure, 30s});
        save(frame, QStringLiteral("notice-failure"));
    }
    for (qreal ratio : {1.0, 2.0}) {
        const QString path = QDir(g_directory).filePath(ratio > 1 ? QStringLiteral("pictures@2x.png") : QStringLiteral("pictures.png"));
        if (contactSheet(ratio).save(path))
            std::printf("%s\n", qPrintable(path));
    }
    themeGallery();
    captchaDraws();
    {
        // The captcha on its own, unsolved and with a wrong answer typed.
        QWidget frame;
        // The object-name selector limits the white background to the frame, so the captcha's own
        // children keep their style.
        frame.setObjectName(QStringLiteral("captchaShot"));
        frame.setStyleSheet(QStringLiteral("#captchaShot { background: white; }"));
        auto *layout = new QVBoxLayout(&frame);
        // The result callback ignores its argument.
        auto *captcha = new tremolark::MathCaptcha([](bool) {}, &frame);
        layout->addWidget(captcha);
        save(frame, QStringLiteral("captcha"), QSize(420, 200));
        auto *field = captcha->findChild<QLineEdit *>(QStringLiteral("captchaAnswerField"));
        // The window is activated and the field focused so that the typed keys reach the field.
        frame.activateWindow();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("12"));
        save(frame, QStringLiteral("captcha-answered"), QSize(420, 200));
        // The same at three times the size, to judge the picture's legibility.
        QImage detail(frame.size() * 3, QImage::Format_ARGB32);
        // Three times the pixels at device pixel ratio 3, so render draws the frame at its logical
        // size, only sharper.
        detail.setDevicePixelRatio(3);
        frame.render(&detail);
        const QString path = QDir(g_directory).filePath(QStringLiteral("captcha-detail.png"));
        if (detail.save(path))
            std::printf("%s\n", qPrintable(path));
    }
    {
        // A bare root with the terms screen pushed onto it directly, shot at a normal and at a
        // small size.
        TremolarkApp root;
        root.push(new tremolark::TermsConditionsScreen);
        save(root, QStringLiteral("terms"));
        save(root, QStringLiteral("terms-small"), QSize(640, 480));
    }
    // Last, because it starts its own server and initializes the default Firebase app, which the
    // error-placeholder picture above must not have.
    accountScreens();
    return 0;
}

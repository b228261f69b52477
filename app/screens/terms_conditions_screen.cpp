/*
 * Shows the terms and licence text as a page on a dark background. At the top is a header with a
 * back button; in the middle, a white scrolling card holds one heading-and-body block for each
 * entry of the static sections() list; at the bottom, a footer carries an I Understand button. The
 * back button, that button and Escape all call closePage, which calls pop() on the app root that
 * TremolarkApp::of finds. The page swallows double clicks on its two buttons. It forwards
 * scrolling keys to the card's scroll bar, so the keyboard scrolls the text while a button holds
 * the focus.
 */
#include "screens/terms_conditions_screen.h"

#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace tremolark {
namespace {

// The owner's details; the studio, its owner and its address are invented.
const QString kOwner = QStringLiteral("Moss Wren Studio");
// These constants are put into the section bodies through QString::arg, so each one appears in
// every section whose text has a placeholder for it.
const QString kAddress = QStringLiteral("42 Example Lane, Sampleton EX1 2MP, Exampleland");
const QString kContact = QStringLiteral("hello@mosswren.example");
const QString kPrivacyContact = QStringLiteral("privacy@mosswren.example");

// One body block as rich text: blank lines part paragraphs, single line breaks stay.
QString bodyHtml(const QString &body) {
    QString html;
    // Splitting on a blank line gives one p element per paragraph; a body with no blank line
    // becomes a single paragraph, and an empty body gives one empty paragraph.
    for (const QString &paragraph : body.split(QStringLiteral("\n\n"))) {
        // Escaping comes before the line breaks become br tags, so characters such as < or & in
        // the body show as text while the inserted tags still take effect.
        html += QStringLiteral("<p style=\"line-height: 150%; margin-top: 0; margin-bottom: 10px;\">") +
                paragraph.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</p>");
    }
    return html;
}

}  // namespace

const std::vector<TermsConditionsScreen::Section> &TermsConditionsScreen::sections() {
    // The function-local static is built once, on the first call, and every later call returns the
    // same list. The arg calls fill the %1, %2 and %3 placeholders from the constants at that
    // time. In the contact entry, QString(kAddress) makes a copy, so replace turns the copy's
    // comma-separated parts into lines without changing kAddress itself.
    static const std::vector<Section> list = {
        {QStringLiteral("Effective Date"), QStringLiteral("January 1, 2025")},
        {QStringLiteral("Application Owner"),
         kOwner + QStringLiteral(", operated by its owner Wren Mossfield\n") + kAddress +
             QStringLiteral("\n\nRegistered as a sole proprietorship in the Exampleland business register under "
                            "no. EX-000000.")},
        {QStringLiteral("1. Software License and Intellectual Property"),
         QStringLiteral(
             "Moss Wren's Tremolark is proprietary software, owned and developed by %1 and protected by copyright and "
             "other intellectual-property laws.\n\n"
             "You receive a personal, non-transferable licence to use the application solely for its intended "
             "purpose: generating classical music with AI.\n\n"
             "Copying, modifying, distributing or reverse-engineering the application is prohibited.")
             .arg(kOwner)},
        {QStringLiteral("2. Open-Source Components and the Music-Generation Model"),
         QStringLiteral(
             "Moss Wren's Tremolark is built on these open-source technologies:\n\n"
             "• The music-generation model of our backend, the core of every composition, under the MIT License\n"
             "• Qt 6, the application's user-interface toolkit, under the GNU Lesser General Public License "
             "v3.0 (LGPL-3.0)\n"
             "• QCoro, under the MIT License\n"
             "• JSON for Modern C++ (nlohmann/json), under the MIT License\n"
             "• QtKeychain, under the BSD 2-Clause License\n"
             "• OpenSSL, which Qt uses for encrypted connections, under the Apache License 2.0\n"
             "• The Spira typeface by Jérôme Knebusch, under the SIL Open Font License 1.1\n"
             "• Audio-processing libraries and other machine-learning dependencies of our backend, under various "
             "open-source licences\n\n"
             "Accounts are kept by Google Firebase (Authentication and Cloud Firestore), which the application "
             "reaches through Firebase's public web interfaces; it contains no Firebase SDK code.\n\n"
             "Each of these components keeps its own licence and copyright notices; Qt's documentation lists the "
             "further third-party libraries that Qt itself contains.\n\n"
             "The MIT License permits anyone to use, copy, modify, merge, publish, distribute and sublicense the "
             "code it covers, for commercial and proprietary purposes too, provided that the copyright notice and "
             "the licence text accompany every distribution of that code.\n\n"
             "Moss Wren's Tremolark combines these components with its own interface design, cloud infrastructure "
             "and service delivery.")},
        {QStringLiteral("3. License and Rights to Generated Music"),
         QStringLiteral(
             "When a generation succeeds, you receive a broad, perpetual, worldwide, royalty-free, non-exclusive "
             "licence to the works generated for you. Under it you may:\n\n"
             "• use, perform, reproduce and distribute the generated works\n"
             "• create derivative works from them\n"
             "• use them commercially\n"
             "• license them to third parties\n"
             "• do all of this without attribution\n"
             "• claim authorship of the arrangements and derivative works you create\n\n"
             "Please note:\n\n"
             "• The music-generation model itself remains under the MIT License.\n"
             "• Generated outputs are licensed to you for broad use; they are not sold to you as property.\n"
             "• Several users may receive similar outputs from similar settings.\n"
             "• This licence grants no rights to the application's own code.")},
        {QStringLiteral("5. Service Terms and Software Licensing"),
         QStringLiteral(
             "Moss Wren's Tremolark provides AI music generation as a service, under a software-as-a-service "
             "licence. You license the right to use our proprietary software, with its cloud infrastructure, AI "
             "processing and features; you do not buy the software itself.\n\n"
             "The works you generate are new compositions made with MIT-licensed models:\n\n"
             "• You hold the rights to them that section 3 describes.\n"
             "• Commercial and non-commercial use are both permitted.\n"
             "• No royalties or further licence fees apply.\n"
             "• The model's code remains under the MIT License.")},
        {QStringLiteral("6. Prohibited Uses"),
         QStringLiteral("You may not use Moss Wren's Tremolark to:\n\n"
                        "• generate content that infringes existing copyrights\n"
                        "• create music for illegal or harmful purposes\n"
                        "• attempt to reverse-engineer the AI models\n"
                        "• share your account credentials with anyone outside your household\n"
                        "• claim false authorship of classical compositions by means of generated works")},
        {QStringLiteral("7. GDPR DATA PROTECTION & PRIVACY POLICY"),
         QStringLiteral(
             "Moss Wren's Tremolark complies with the EU General Data Protection Regulation (GDPR, Regulation (EU) "
             "2016/679).\n\n"
             "7.1 Data controller\n%1, %2\nContact: %3\n\n"
             "7.2 Personal data we collect\n"
             "• Account information: your e-mail address and the date your account was created\n"
             "• Usage data: your generation history and your IP address\n\n"
             "7.3 Your rights\n"
             "• Access to your data (Article 15)\n"
             "• Rectification (Article 16)\n"
             "• Erasure (Article 17), by deleting your account\n"
             "• Restriction of processing (Article 18)\n"
             "• Data portability (Article 20)\n"
             "• Objection (Article 21)\n\n"
             "7.4 Data retention\n"
             "• Account data: until you delete your account, or after 3 years of inactivity\n"
             "• Generation history: 1 year, for service improvement\n"
             "• Records of deleted accounts: 30 days, for abuse prevention\n\n"
             "For questions about data protection, write to %3.")
             .arg(kOwner, kAddress, kPrivacyContact)},
        {QStringLiteral("7. Contact Information"),
         QStringLiteral("For questions about these terms or the service, please contact us at %1.\n\n%2\n%3")
             .arg(kContact, kOwner, QString(kAddress).replace(QStringLiteral(", "), QStringLiteral("\n")))},
    };
    return list;
}

TermsConditionsScreen::TermsConditionsScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("termsScreen"));
    setAutoFillBackground(true);
    // The window colour is set on this widget's own palette, so autoFillBackground paints the page
    // dark whatever the application palette holds.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, AppTheme::darkBackground());
    setPalette(dark);

    // One column, kept to a readable width in a wide window.
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("termsPage"));
    page->setMaximumWidth(960);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);
    column->addWidget(_buildHeader());
    column->addWidget(_buildTermsContent(), 1);
    column->addWidget(_buildFooter());
    // The page has stretch 100 and each side stretch has 1, so the sides get only a small share of
    // the width until the page reaches its 960-pixel maximum; after that, all extra width goes to
    // them, which keeps the column centred.
    auto *centre = new QHBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    centre->addWidget(page, 100);
    centre->addStretch(1);

    // Escape leaves the page like the back arrow.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut is parented to this page, so it is destroyed together with the page.
    connect(escape, &QShortcut::activated, this, &TermsConditionsScreen::closePage);
}

QWidget *TermsConditionsScreen::_buildHeader() {
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("termsHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *back = new QToolButton(header);
    back->setObjectName(QStringLiteral("termsBackButton"));
    back->setIcon(icons::arrowBack(Qt::white));
    back->setIconSize(QSize(26, 26));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setStyleSheet(AppTheme::iconButtonOnDarkStyle());
    connect(back, &QToolButton::clicked, this, &TermsConditionsScreen::closePage);
    // This filter lets eventFilter swallow double clicks that reach the back button.
    back->installEventFilter(this);

    auto *title = new QLabel(QStringLiteral("Terms and License Agreement"), header);
    title->setObjectName(QStringLiteral("termsTitle"));
    QFont font = AppTheme::font(TextStyle::HeadlineMedium);
    font.setBold(true);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: white;"));
    title->setWordWrap(true);

    row->addWidget(back);
    row->addWidget(title, 1);
    return header;
}

QWidget *TermsConditionsScreen::_buildTermsContent() {
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("termsCard"));
    // The selector names the card's object name, so the white background and rounded corners apply
    // to the card alone and are not inherited by the widgets inside it.
    card->setStyleSheet(QStringLiteral("#termsCard { background: white; border-radius: 16px; }"));
    // The effect is created with the card as its parent and then handed to the card by
    // setGraphicsEffect, which takes ownership of it.
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    // A soft shadow with a 24-pixel blur, offset 4 pixels down, at alpha 110 of 255, lifts the
    // card off the dark page.
    shadow->setColor(QColor(0, 0, 0, 110));
    card->setGraphicsEffect(shadow);

    auto *scroll = new QScrollArea(card);
    scroll->setObjectName(QStringLiteral("termsScrollArea"));
    // With widgetResizable on and the horizontal bar always off, the content follows the
    // viewport's width, so the wrapped labels reflow instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The transparent background lets the card's white show through both the scroll area and its
    // content widget.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #termsSections { background: transparent; }"));
    // No Tab stop of its own: the page's keys scroll it (keyPressEvent).
    scroll->setFocusPolicy(Qt::NoFocus);
    // Stored for keyPressEvent, which forwards the scroll keys to this area's vertical bar.
    m_scroll = scroll;

    // Created without a parent; setWidget below reparents it into the scroll area.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("termsSections"));
    auto *sectionsColumn = new QVBoxLayout(content);
    sectionsColumn->setContentsMargins(28, 24, 28, 12);
    sectionsColumn->setSpacing(0);
    for (const Section &section : sections())
        sectionsColumn->addWidget(_buildSection(section));
    // The closing stretch keeps the sections at the top when they are shorter than the viewport.
    sectionsColumn->addStretch(1);
    scroll->setWidget(content);

    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 8, 4, 8);
    inside->addWidget(scroll);
    return card;
}

QWidget *TermsConditionsScreen::_buildSection(const Section &section) {
    // Created without a parent; addWidget in _buildTermsContent reparents it into the sections
    // column.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("termsSection"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(8);

    auto *heading = new QLabel(section.heading, box);
    heading->setObjectName(QStringLiteral("termsSectionHeading"));
    // Headings are plain text, so any markup characters in them show literally; only the body goes
    // through bodyHtml.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont headingFont = AppTheme::font(TextStyle::TitleMedium);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setStyleSheet(QStringLiteral("color: #2B2118;"));

    auto *body = new QLabel(bodyHtml(section.body), box);
    body->setObjectName(QStringLiteral("termsSectionBody"));
    // The rich-text format is set explicitly, so the generated p and br markup is always
    // interpreted rather than left to auto-detection.
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    // Mouse selection only: a QLabel without keyboard interaction flags takes no focus, so the
    // body labels add no Tab stops to the page.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setFont(AppTheme::font(TextStyle::BodyMedium));
    body->setStyleSheet(QStringLiteral("color: #3E3833;"));
    // Screen readers get the text without its markup.
    body->setAccessibleName(section.heading);
    body->setAccessibleDescription(section.body);

    column->addWidget(heading);
    column->addWidget(body);
    return box;
}

QWidget *TermsConditionsScreen::_buildFooter() {
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("termsFooter"));
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *line = new QLabel(QStringLiteral("By using Moss Wren's Tremolark, you agree to these terms."), footer);
    line->setObjectName(QStringLiteral("termsFooterLine"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    QFont italic = AppTheme::font(TextStyle::BodyMedium);
    italic.setItalic(true);
    line->setFont(italic);
    line->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 190);"));

    auto *understand = new QPushButton(QStringLiteral("I Understand"), footer);
    understand->setObjectName(QStringLiteral("termsUnderstandButton"));
    understand->setAccessibleName(QStringLiteral("I Understand"));
    // The expanding horizontal policy makes the button span the footer's width; its height is
    // fixed at its size hint, and never less than 48 pixels.
    understand->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    understand->setMinimumHeight(48);
    AppTheme::applyPrimaryButtonStyle(understand);
    connect(understand, &QPushButton::clicked, this, &TermsConditionsScreen::closePage);
    // Filtered like the back button, so a double click on it is swallowed as well.
    understand->installEventFilter(this);

    column->addWidget(line);
    column->addWidget(understand);
    return footer;
}

bool TermsConditionsScreen::eventFilter(QObject *watched, QEvent *event) {
    // The second press of a double click that opened the page (on a link where the page's
    // closing buttons now stand) comes as a double click: it must not close the page again.
    if (event->type() == QEvent::MouseButtonDblClick && qobject_cast<QAbstractButton *>(watched))
        return true;
    // Every other event, and every object that is not a button, gets QWidget's default handling.
    return QWidget::eventFilter(watched, event);
}

void TermsConditionsScreen::keyPressEvent(QKeyEvent *event) {
    // The keys that scroll a page, whichever closing button has the focus.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Without a scroll area the key falls through to the base handler, like any other key.
        if (m_scroll) {
            // The same event object goes to the scroll bar: Up and Down move it by single steps,
            // the page keys by page steps, and Home and End move it to the ends. Returning here
            // keeps the key from reaching the base handler.
            QCoreApplication::sendEvent(m_scroll->verticalScrollBar(), event);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TermsConditionsScreen::closePage() {
    // When TremolarkApp::of returns null, closing does nothing.
    if (TremolarkApp *root = TremolarkApp::of(this))
        root->pop();
}

}  // namespace tremolark

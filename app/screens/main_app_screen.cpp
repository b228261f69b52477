/*
 * Builds the signed-in main screen: a top bar with the logo, the title and the account menu, then
 * a scrolling generation form and a picture card of generated files side by side at a 2:3 width
 * ratio. Each form control writes the user's pick into m_state through its handler and then calls
 * refreshForm(), which reads m_state back into the dropdowns and sliders with their signals
 * blocked, so these writes never loop back. refreshGeneration() follows the generation provider's
 * changed signal and switches the action button between "Generate Music" and "Cancel". Starting a
 * job runs in a detached coroutine that waits on a confirmation dialog, checks m_lifetime, and
 * only then reads the chosen values.
 */
#include "screens/main_app_screen.h"

#include "providers/auth_provider.h"
#include "providers/music_generation_provider.h"
#include "screens/account_menu.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "utils/assets.h"
#include "widgets/accessible.h"
#include "widgets/icons.h"
#include "widgets/overlay_dialog.h"
#include "widgets/results_pane.h"
#include "widgets/value_slider.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace tremolark {
namespace {

// Logical side of the logo in pixels, shared by roundedLogo, LogoFallback and the label in
// buildTopBar, so either logo variant takes the same 40×40 place in the bar.
constexpr int kLogoSize = 40;

// One radius for both the clip path and the outline in PictureCard, so the border traces exactly
// the edge the content is cut to.
constexpr qreal kCardRadius = 16;

// The size is set in pixels rather than points, so the dialog text keeps the given pixel heights
// whatever the font's point scaling would give.
QFont displayFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font(QString::fromLatin1(AppTheme::kDisplayFamily));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// An empty place for a piece that another part of the screen builds.
template <typename Layout>
QWidget *makeSlot(const QString &name, QWidget *parent) {
    // The layout type comes from the template argument. With zero margins, the one widget other
    // code later adds through slot->layout() sits flush with its neighbours.
    auto *slot = new QWidget(parent);
    slot->setObjectName(name);
    auto *layout = new Layout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    return slot;
}

// The logo picture with rounded corners, or null when it cannot be loaded.
QPixmap roundedLogo(const QPixmap &source, qreal scale) {
    // A null result tells buildTopBar to use LogoFallback instead.
    if (source.isNull())
        return {};
    // The buffer is in device pixels: at scale 2 it is 80×80, yet after setDevicePixelRatio it
    // lays out and is painted on as 40×40. This keeps the logo sharp on dense screens.
    QPixmap logo(QSize(kLogoSize, kLogoSize) * scale);
    logo.setDevicePixelRatio(scale);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The clip uses logical coordinates because the painter follows the buffer's device pixel
    // ratio. The corner radius of 8 matches LogoFallback's square.
    clip.addRoundedRect(QRectF(0, 0, kLogoSize, kLogoSize), 8, 8);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, kLogoSize, kLogoSize),
                       source.scaled(logo.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return logo;
}

// The white rounded square with a music note that stands in for a missing logo.
class LogoFallback : public QWidget {
public:
    // Fixed to the same size as the logo label, so the bar's layout does not change when the
    // picture is missing.
    explicit LogoFallback(QWidget *parent) : QWidget(parent) { setFixedSize(kLogoSize, kLogoSize); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(rect(), 8, 8);
        // The 7 px inset on each side of the 40 px square leaves a 26 px box, the size the note
        // icon is drawn at.
        drawnIcon(IconShape::MusicNote, AppTheme::colors().accent, 26)
            .paint(&painter, rect().adjusted(7, 7, -7, -7));
    }
};

// The results side's white rounded card: the picture filling it under a 78 % white layer,
// or a diagonal light-brown gradient when the picture cannot be loaded.
class PictureCard : public QFrame {
public:
    // A null picture, meaning the asset did not load, selects the gradient branch in paintEvent.
    // It also gives the card its other object name in buildResultsSide.
    PictureCard(const QPixmap &picture, QWidget *parent) : QFrame(parent), m_picture(picture) {}

    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath card;
        // The half-pixel inset puts the 1 px outline on pixel centres, so its stroke lands fully
        // inside the widget instead of being half cut off at the edges.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
        painter.setClipPath(card);
        if (hasPicture()) {
            // Cover the card, cropping the picture's overhang evenly on both sides.
            const QSize size = m_picture.size().scaled(this->size(), Qt::KeepAspectRatioByExpanding);
            // Worked case: a 1200×800 picture in a 600×600 card scales to 900×600. Then x = (600 −
            // 900) / 2 = −150, so 150 px are cut from each side.
            const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
            painter.drawPixmap(target, m_picture);
            // The alpha is 0.78 × 255 = 198.9, which rounds to 199.
            painter.fillRect(rect(), QColor(255, 255, 255, qRound(0.78 * 255)));
        } else {
            QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
            gradient.setColorAt(0, AppTheme::colors().parchment);
            gradient.setColorAt(1, AppTheme::colors().parchmentShade);
            painter.fillRect(rect(), gradient);
        }
        // Clipping is turned off before the outline is stroked. With the clip still set, the outer
        // half of the stroke would be cut away.
        painter.setClipping(false);
        painter.setPen(QPen(AppTheme::colors().outlineVariant, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(card);
    }

private:
    QPixmap m_picture;
};

// Accent icon plus a "heading"-role title. The trailing stretch keeps both at the left, and
// callers may place other widgets after the row.
QWidget *headingRow(IconShape icon, const QString &text, const QString &name, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(iconLabel(icon, AppTheme::colors().accent, 24, row));
    auto *title = new QLabel(text, row);
    title->setObjectName(name);
    AppTheme::setRole(title, "heading");
    layout->addWidget(title);
    layout->addStretch(1);
    return row;
}

// The form's pane: it scrolls up and down only, so it is never narrower than the form.
class FormScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // Width is the form's own minimum plus the vertical scroll bar and the frame on both sides.
    // The pane therefore never needs the horizontal bar that buildForm turns off; the base hint
    // still decides the height.
    QSize minimumSizeHint() const override {
        QSize hint = QScrollArea::minimumSizeHint();
        if (widget())
            hint.setWidth(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() +
                          2 * frameWidth());
        return hint;
    }
};

// Result codes given to addAction and returned by answer(). The dialog's own kDismissed is a
// third, separate outcome.
enum GenerationTimeAnswer { kCancel = 0, kStart = 1 };

// The time-estimate dialog over `screen`, not yet open. It goes when the screen does, with no answer.
OverlayDialog *generationTimeDialog(QWidget *screen, const QString &estimate) {
    // The dialog is a child of the screen, so the screen owns it and deletes it with itself.
    auto *dialog = new OverlayDialog(screen, QStringLiteral("generationTimeDialog"));
    const QColor brown = AppTheme::colors().accent;
    dialog->setTitle(iconLabel(IconShape::Clock, brown, 26), QStringLiteral("Generation Time"));

    auto *intro = new QLabel(QStringLiteral("AI music composition takes time to create quality results."));
    intro->setObjectName(QStringLiteral("generationTimeIntro"));
    intro->setWordWrap(true);
    intro->setFont(displayFont(17));
    dialog->content()->addWidget(intro);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("estimateBox"));
    AppTheme::setRole(box, "tinted");
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(14, 12, 14, 12);
    boxRow->setSpacing(10);
    boxRow->addWidget(iconLabel(IconShape::Clock, brown, 22, box));
    auto *estimateLine = new QLabel(QStringLiteral("Estimated time: ") + estimate, box);
    estimateLine->setObjectName(QStringLiteral("estimateText"));
    estimateLine->setWordWrap(true);
    estimateLine->setFont(displayFont(18, QFont::Bold));
    boxRow->addWidget(estimateLine, 1);
    dialog->content()->addWidget(box);

    auto *patience = new QLabel(QStringLiteral(
        "Please be patient while our AI composes your music. You can minimize the app and return later."));
    patience->setObjectName(QStringLiteral("generationTimeNote"));
    patience->setWordWrap(true);
    patience->setFont(displayFont(14));
    AppTheme::setRole(patience, "dimmed");
    dialog->content()->addWidget(patience);

    QPushButton *cancel = dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("generationTimeCancel"), kCancel);
    AppTheme::setRole(cancel, "text");
    QPushButton *start =
        dialog->addAction(QStringLiteral("Start Generation"), QStringLiteral("generationTimeStart"), kStart);
    AppTheme::applyPrimaryButtonStyle(start);

    QObject::connect(screen, &QObject::destroyed, dialog, [dialog] { dialog->done(OverlayDialog::kDismissed); });
    return dialog;
}

}  // namespace

// Both providers are looked up through TremolarkApp::from(parent), so the parent passed in must
// already belong to the app.
MainAppScreen::MainAppScreen(QWidget *parent)
    : QWidget(parent), m_auth(&TremolarkApp::from(parent).authProvider()),
      m_generation(&TremolarkApp::from(parent).musicGenerationProvider()) {
    // WA_StyledBackground lets the style sheet paint the background of this plain QWidget.
    setObjectName(QStringLiteral("mainAppScreen"));
    setAttribute(Qt::WA_StyledBackground);

    // Made in the order they stand on screen, which is the order Tab goes through them.
    QWidget *topBar = buildTopBar();
    // The form gets 2 parts and the results side 3 parts of the width left after the 20 px margins
    // and spacing.
    auto *body = new QHBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(20);
    body->addWidget(buildForm(), 2);
    body->addWidget(buildResultsSide(), 3);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topBar);
    column->addLayout(body, 1);

    // Only the generation provider is observed. Form state lives in m_state and is refreshed by
    // the control handlers themselves.
    connect(m_generation, &MusicGenerationProvider::changed, this, &MainAppScreen::refreshGeneration);
    // Both refreshes run once here, because the dropdowns start empty and the action button starts
    // with no text or icon.
    refreshForm();
    refreshGeneration();
}

QWidget *MainAppScreen::buildTopBar() {
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("topBar"));
    AppTheme::setRole(bar, "topBar");
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 10, 16, 10);
    row->setSpacing(12);

    // Rendered at no less than scale 2, so even on a 1.0 screen the buffer is 80×80 and stays
    // sharp if the window moves to a denser screen.
    const QPixmap logo = roundedLogo(Assets::logo(), std::max(2.0, devicePixelRatioF()));
    if (!logo.isNull()) {
        auto *picture = new QLabel(bar);
        picture->setObjectName(QStringLiteral("appLogo"));
        picture->setFixedSize(kLogoSize, kLogoSize);
        picture->setPixmap(logo);
        row->addWidget(picture);
    } else {
        auto *fallback = new LogoFallback(bar);
        fallback->setObjectName(QStringLiteral("appLogoFallback"));
        row->addWidget(fallback);
    }

    auto *title = new QLabel(QStringLiteral("Moss Wren's Tremolark"), bar);
    title->setObjectName(QStringLiteral("appTitle"));
    AppTheme::setRole(title, "barTitle");
    row->addWidget(title);
    row->addStretch(1);

    // The slot is always placed to keep the bar's layout. It is only filled with the account
    // button when the auth provider is present.
    m_accountMenuSlot = makeSlot<QHBoxLayout>(QStringLiteral("accountMenuSlot"), bar);
    row->addWidget(m_accountMenuSlot);
    if (m_auth)
        m_accountMenuSlot->layout()->addWidget(new AccountMenuButton(*m_auth, m_accountMenuSlot));
    return bar;
}

QWidget *MainAppScreen::buildForm() {
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("generationCard"));
    AppTheme::setRole(card, "card");

    auto *scroll = new FormScrollArea(card);
    scroll->setObjectName(QStringLiteral("generationScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It scrolls to the control that has the focus; it is no Tab stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);

    // The one form: nothing in it carries a validation rule, so it needs no checks of its own.
    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("generationForm"));
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(24, 14, 24, 16);  // with the card's own 8 at top and bottom
    form->setSpacing(16);

    form->addWidget(headingRow(IconShape::Tune, QStringLiteral("Music Generation"),
                               QStringLiteral("generationHeading"), m_form));
    // The download settings card is built by other code and takes the generation provider. This
    // screen only gives it a place in the form.
    m_downloadSettingsSlot = makeSlot<QVBoxLayout>(QStringLiteral("downloadSettingsSlot"), m_form);
    m_downloadSettingsSlot->layout()->addWidget(new DownloadSettingsCard(*m_generation, m_downloadSettingsSlot));
    form->addWidget(m_downloadSettingsSlot);

    // Each handler writes to m_state only. The helper's own connection calls refreshForm()
    // afterwards, which updates the lists that depend on this choice.
    m_period = _buildDropdown(QStringLiteral("Period"), QStringLiteral("period"), m_form,
                              [this](const QString &v) { m_state.choosePeriod(v); });
    m_composer = _buildDropdown(QStringLiteral("Composer"), QStringLiteral("composer"), m_form,
                                [this](const QString &v) { m_state.chooseComposer(v); });
    m_instrumentation = _buildDropdown(QStringLiteral("Instrumentation"), QStringLiteral("instrumentation"), m_form,
                                       [this](const QString &v) { m_state.chooseInstrumentation(v); });

    // "Advanced Settings": closed at first; closing it changes no value.
    auto *panel = new QFrame(m_form);
    panel->setObjectName(QStringLiteral("advancedSettingsPanel"));
    AppTheme::setRole(panel, "outlined");
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(4, 4, 4, 4);
    panelColumn->setSpacing(0);
    // The accessible name is copied from the button text, so assistive tools announce the title
    // even though the button also holds a child label.
    m_advancedToggle = new ExpanderButton(QStringLiteral("Advanced Settings"), panel);
    m_advancedToggle->setObjectName(QStringLiteral("advancedSettingsToggle"));
    m_advancedToggle->setAccessibleName(m_advancedToggle->text());
    // The chevron at the title's far end, where a click on it still reaches the title.
    auto *chevron = new QLabel(m_advancedToggle);
    chevron->setObjectName(QStringLiteral("advancedSettingsChevron"));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *toggleRow = new QHBoxLayout(m_advancedToggle);
    // The 12 px right margin keeps the chevron off the panel's edge, and the stretch pushes it to
    // the far end.
    toggleRow->setContentsMargins(0, 0, 12, 0);
    toggleRow->addStretch(1);
    toggleRow->addWidget(chevron);
    AppTheme::setRole(m_advancedToggle, "expander");
    panelColumn->addWidget(m_advancedToggle);

    m_advanced = new QWidget(panel);
    m_advanced->setObjectName(QStringLiteral("advancedSettings"));
    auto *sliders = new QVBoxLayout(m_advanced);
    sliders->setContentsMargins(12, 4, 12, 12);
    sliders->setSpacing(14);
    m_temperature = _buildSlider(QStringLiteral("Temperature"), QStringLiteral("temperature"), m_advanced,
                                 [this](double v) { m_state.setTemperature(v); }, 0.1, 2.0);
    m_topK = _buildSlider(QStringLiteral("Top K"), QStringLiteral("topK"), m_advanced,
                          [this](double v) { m_state.setTopK(v); }, 1, 100, true);
    m_topP = _buildSlider(QStringLiteral("Top P"), QStringLiteral("topP"), m_advanced,
                          [this](double v) { m_state.setTopP(v); }, 0.1, 1.0);
    m_advanced->setVisible(false);
    panelColumn->addWidget(m_advanced);
    // Sets both the chevron's direction and the visibility of the sliders. It is called once with
    // false so the chevron has its icon before the first toggle.
    const auto showExpanded = [this, chevron](bool open) {
        chevron->setPixmap(drawnIcon(open ? IconShape::ExpandLess : IconShape::ExpandMore,
                                     AppTheme::colors().onSurfaceVariant, 20)
                               .pixmap(20, 20, QIcon::Normal));
        m_advanced->setVisible(open);
    };
    showExpanded(false);
    connect(m_advancedToggle, &ExpanderButton::expandedChanged, this, showExpanded);
    form->addWidget(panel);

    // One button serves both starting and cancelling. refreshGeneration() sets its text, icon and
    // style from the provider's state.
    m_actionButton = new QPushButton(m_form);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setCursor(Qt::PointingHandCursor);
    m_actionButton->setFont(displayFont(17, QFont::DemiBold));
    m_actionButton->setIconSize(QSize(22, 22));
    m_actionButton->setMinimumHeight(52);
    connect(m_actionButton, &QPushButton::clicked, this, &MainAppScreen::onActionButton);
    form->addSpacing(4);
    form->addWidget(m_actionButton);
    // The stretch keeps the controls at the top when the pane is taller than the form.
    form->addStretch(1);

    // Set after the form's layout is complete. With widgetResizable on, m_form follows the
    // viewport's width while its height may scroll.
    scroll->setWidget(m_form);
    AppTheme::setRole(scroll, "plain");
    auto *layout = new QVBoxLayout(card);
    // Inside the rounded border, which the scrolled content must not paint over.
    layout->setContentsMargins(1, 8, 1, 8);
    layout->addWidget(scroll);
    return card;
}

QWidget *MainAppScreen::buildResultsSide() {
    // If the picture asset is null, the card paints the gradient and takes the
    // "resultsCardGradient" object name, so style sheets can tell the two apart.
    auto *card = new PictureCard(Assets::nibPion(), this);
    card->setObjectName(card->hasPicture() ? QStringLiteral("resultsCard") : QStringLiteral("resultsCardGradient"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(16);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(headingRow(IconShape::LibraryMusic, QStringLiteral("Generated Files"),
                                  QStringLiteral("resultsHeading"), card),
                       1);
    // The clear button and the results pane are built by other code around the same provider. Each
    // goes into its own slot.
    m_clearSlot = makeSlot<QHBoxLayout>(QStringLiteral("clearSlot"), card);
    m_clearSlot->layout()->addWidget(new ClearFilesButton(*m_generation, m_clearSlot));
    heading->addWidget(m_clearSlot);
    column->addLayout(heading);

    m_resultsSlot = makeSlot<QVBoxLayout>(QStringLiteral("resultsSlot"), card);
    m_resultsSlot->layout()->addWidget(new ResultsPane(*m_generation, m_resultsSlot));
    column->addWidget(m_resultsSlot, 1);
    return card;
}

QComboBox *MainAppScreen::_buildDropdown(const QString &label, const QString &name, QWidget *parent,
                                         std::function<void(const QString &)> onChanged) {
    auto *caption = new QLabel(label, parent);
    caption->setObjectName(name + QStringLiteral("Label"));
    AppTheme::setRole(caption, "strong");
    auto *field = new ChoiceList(parent);
    field->setObjectName(name + QStringLiteral("Dropdown"));
    field->setAccessibleName(label);
    field->setMinimumHeight(40);
    // The width is based on 8 characters plus the icon, not on the longest item. A long composer
    // name therefore does not widen the form.
    field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    field->setMinimumContentsLength(8);
    caption->setBuddy(field);
    // Only what the user picks counts; refreshForm() sets the shown choice without it.
    connect(field, &QComboBox::activated, this, [this, field, onChanged = std::move(onChanged)](int index) {
        onChanged(field->itemText(index));
        // A refresh follows each pick because composersOfSelectedPeriod() depends on the selected
        // period. The instrumentation list is read back from m_state in the same pass.
        refreshForm();
    });

    auto *group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(caption);
    group->addWidget(field);
    // The parent must already have a QBoxLayout, since the cast is not checked. Both callers pass
    // widgets with a QVBoxLayout, and each group is appended after the widgets already in it.
    static_cast<QBoxLayout *>(parent->layout())->addLayout(group);
    return field;
}

MainAppScreen::SliderField MainAppScreen::_buildSlider(const QString &label, const QString &name, QWidget *parent,
                                                       std::function<void(double)> onChanged, double minimum,
                                                       double maximum, bool isInt) {
    auto *caption = new QLabel(label, parent);
    caption->setObjectName(name + QStringLiteral("Label"));
    auto *valueText = new QLabel(parent);
    valueText->setObjectName(name + QStringLiteral("Value"));
    AppTheme::setRole(valueText, "strong");
    valueText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *slider = new ValueSlider(parent);
    slider->setObjectName(name + QStringLiteral("Slider"));
    slider->setAccessibleName(label);
    slider->setBounds(minimum, maximum);
    // An integer slider stops only at the whole numbers between its ends.
    slider->setDivisions(isInt ? static_cast<int>(std::lround(maximum - minimum)) : 0);
    caption->setBuddy(slider);
    // A moved slider updates m_state, and refreshForm() then rewrites the value label from
    // m_state.
    connect(slider, &ValueSlider::realValueChanged, this, [this, onChanged = std::move(onChanged)](double value) {
        onChanged(value);
        refreshForm();
    });

    auto *row = new QHBoxLayout;
    row->addWidget(caption);
    row->addStretch(1);
    row->addWidget(valueText);
    auto *group = new QVBoxLayout;
    group->setSpacing(4);
    group->addLayout(row);
    group->addWidget(slider);
    static_cast<QBoxLayout *>(parent->layout())->addLayout(group);
    return {slider, valueText, isInt};
}

void MainAppScreen::refreshForm() {
    // The blocker keeps clear(), addItems() and setCurrentIndex() from emitting the box's own
    // signals while it is being refilled.
    const auto showChoices = [](QComboBox *field, const QStringList &items, const QString &value) {
        const QSignalBlocker blocker(field);
        QStringList shown;
        for (int i = 0; i < field->count(); ++i)
            shown << field->itemText(i);
        // Items are compared by text, and the box is refilled only when they differ. An unchanged
        // list is left as it is.
        if (shown != items) {
            field->clear();
            field->addItems(items);
        }
        // A value outside the items shows the first item (none for an empty list) and
        // changes no state; the handlers never leave one behind.
        const int index = static_cast<int>(items.indexOf(value));
        field->setCurrentIndex(index >= 0 ? index : (items.isEmpty() ? -1 : 0));
    };
    showChoices(m_period, m_state.periods(), m_state.selectedPeriod());
    showChoices(m_composer, m_state.composersOfSelectedPeriod(), m_state.selectedComposer());
    showChoices(m_instrumentation, m_state._getAvailableInstrumentations(), m_state.selectedInstrumentation());

    const auto showValue = [](const SliderField &field, double value) {
        {
            // The blocker has its own scope, so only setRealValue is silenced. Otherwise
            // realValueChanged would run the handler and call refreshForm() again from inside
            // itself.
            const QSignalBlocker blocker(field.slider);
            field.slider->setRealValue(value);
        }
        // The label is written outside the blocker. Its text comes from the value held in m_state,
        // formatted as a whole number for Top K.
        field.valueText->setText(sliderValueText(value, field.isInt));
    };
    showValue(m_temperature, m_state.temperature());
    showValue(m_topK, m_state.topK());
    showValue(m_topP, m_state.topP());
}

void MainAppScreen::refreshGeneration() {
    // Without a provider, the button keeps whatever look it last had.
    if (!m_generation)
        return;
    const MusicGenerationProvider &generation = *m_generation;
    const bool running = generation.isGenerating();
    m_actionButton->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Generate Music"));
    m_actionButton->setAccessibleName(m_actionButton->text());
    m_actionButton->setIcon(drawnIcon(running ? IconShape::Cancel : IconShape::MusicNote, Qt::white, 22));
    if (running) {
        // Clears any inline style sheet so the theme's "danger" role decides the look. The other
        // branch first drops the role before the primary style goes on.
        m_actionButton->setStyleSheet(QString());
        AppTheme::setRole(m_actionButton, "danger");
    } else {
        AppTheme::setRole(m_actionButton, "");
        AppTheme::applyPrimaryButtonStyle(m_actionButton);
    }
}

void MainAppScreen::onActionButton() {
    if (!m_generation)
        return;
    // The provider's current state decides the action at click time, not the button's text.
    if (m_generation->isGenerating()) {
        // The button turns back into "Generate Music" with the service's notification.
        m_generation->cancelGeneration();
        return;
    }
    // Not waited for; the dialog keeps a second job from starting meanwhile.
    detach(_generateMusic(), QStringLiteral("MainAppScreen: generation"));
}

QCoro::Task<std::optional<bool>> MainAppScreen::_showGenerationTimeDialog(QString estimate) {
    // Built outside the coroutine: GCC 12 crashes compiling this coroutine with everything in it
    // under -fsanitize=undefined.
    OverlayDialog *dialog = generationTimeDialog(this, estimate);
    // Suspends until the user answers or the dialog is closed some other way.
    const int answer = co_await dialog->answer();
    // Three outcomes: nullopt when dismissed, true for "Start Generation", and false for "Cancel".
    if (answer == OverlayDialog::kDismissed)
        co_return std::nullopt;
    co_return answer == kStart;
}

QCoro::Task<> MainAppScreen::_generateMusic() {
    // The guard is taken before the first suspension. It is checked after the dialog, because the
    // screen may be destroyed while the dialog is open.
    const Guard alive = m_lifetime.guard();
    // The estimate shown in the dialog depends only on the selected instrumentation.
    const std::optional<bool> confirmed =
        co_await _showGenerationTimeDialog(MainAppScreenState::_getEstimatedTime(m_state.selectedInstrumentation()));
    // A dismissal, also the one of a screen going away, starts nothing.
    if (confirmed != true || !alive)
        co_return;
    // The dialog gave the focus back to the action button, which turns into "Cancel" now: a
    // second key press must not cancel the job. The form's first choice takes it instead.
    if (window()->focusWidget() == m_actionButton)
        m_period->setFocus(Qt::OtherFocusReason);
    // Looked up now, without observing it; the job takes the values shown at this moment.
    MusicGenerationProvider &generation = TremolarkApp::from(this).musicGenerationProvider();
    // Awaited so the coroutine lives until the job ends. Nothing awaits _generateMusic itself, and
    // no member is used after this point.
    co_await generation.generateMusic(m_state.selectedPeriod(), m_state.selectedComposer(),
                                      m_state.selectedInstrumentation(), m_state.temperature(), m_state.topK(),
                                      m_state.topP());
}

}  // namespace tremolark

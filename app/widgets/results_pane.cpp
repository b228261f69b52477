#include "widgets/results_pane.h"

#include "core/failure.h"
#include "providers/file_names.h"
#include "providers/music_generation_provider.h"
#include "tremolark_app.h"
#include "utils/app_theme.h"
#include "widgets/accessible.h"
#include "widgets/activity_spinner.h"
#include "widgets/icons.h"
#include "widgets/notice_area.h"

#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tremolark {
namespace {

// The side of each row's action button in pixels. buttonRect places the button with it and
// FileActionButton fixes its size to it, so the two stay in step.
constexpr int kButtonSize = 40;

// Plain-text format means markup in server or status strings is shown as typed. Word wrap lets
// long messages grow downward instead of widening the view.
QLabel *centredText(const QString &text, const QString &name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A view centred top to bottom and left to right, at most a readable width.
QVBoxLayout *centredColumn(QWidget *view) {
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(16, 16, 16, 16);
    // The stretches before and after the inner column share the spare height equally, and that is
    // what centres it. Widgets added to the returned column get no stretch of their own.
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(14);
    outer->addLayout(column);
    outer->addStretch(1);
    return column;
}

// The alignment keeps icons, spinners and buttons at their natural width. Labels added straight to
// the column take its full width, which their word wrap needs.
void addCentred(QVBoxLayout *column, QWidget *widget) { column->addWidget(widget, 0, Qt::AlignHCenter); }

// The same text in the same two roles on every control: what it shows is what it is named.
void nameByText(QAbstractButton *button) { button->setAccessibleName(button->text()); }

}  // namespace

// Maps the service's category string to the symbol drawn at the row's left. Any other category,
// the empty one included, gets the folder symbol.
QString categorySymbol(const QString &category) {
    if (category == QLatin1String("audio"))
        return QStringLiteral("🎵");
    if (category == QLatin1String("image"))
        return QStringLiteral("🖼️");
    if (category == QLatin1String("document"))
        return QStringLiteral("📄");
    return QStringLiteral("📁");
}

// A file counts as saved only when it has a local path that contains a native separator. A bare
// name with no folder part counts as not saved, so its row offers a download.
bool isSavedLocally(const GeneratedFile &file) {
    return file.localPath() && file.localPath()->contains(QDir::separator());
}

// Gives an empty URL when there is no local path or the path has no separator. Example:
// "/home/u/x.mid" is cut at index 7, which gives "/home/u".
QUrl folderUrlOf(const GeneratedFile &file) {
    if (!file.localPath())
        return {};
    const QString &path = *file.localPath();
    const qsizetype cut = path.lastIndexOf(QDir::separator());
    if (cut < 0)
        return {};
    // The root folder keeps its separator: "/x.mid" lies in "/".
    const QString folder = cut == 0 ? path.left(1) : path.left(cut);
    // The folder is turned into forward slashes before it becomes a file URL, so native Windows
    // paths also produce a local URL.
    return QUrl::fromLocalFile(QDir::fromNativeSeparators(folder));
}

// --- the rows ---

int GeneratedFilesModel::rowCount(const QModelIndex &parent) const {
    // A flat list: only the invisible root has children, so any valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(m_files.size());
}

QVariant GeneratedFilesModel::data(const QModelIndex &index, int role) const {
    // An invalid index or a row past the end gives an empty QVariant for every role.
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const GeneratedFile &file = m_files.at(index.row());
    // The server's texts are shown as they are held, characters that would reorder or hide
    // them included.
    const QString filename = visibleText(file.filename());
    // The subtitle joins the visible type and displaySize with a bullet between them; the size is
    // used as it is given.
    const QString subtitle = visibleText(file.type()) + QStringLiteral(" • ") + file.displaySize();
    switch (role) {
    case Qt::DisplayRole:
        return filename;
    case SymbolRole:
        return categorySymbol(file.category());
    case SubtitleRole:
        return subtitle;
    case SavedRole:
        return isSavedLocally(file);
    // The name and the subtitle are joined with a comma, so a single announcement carries both.
    case Qt::AccessibleTextRole:
        return filename + QStringLiteral(", ") + subtitle;
    default:
        return {};
    }
}

// Items are enabled and selectable but never editable; the list itself turns selection off.
Qt::ItemFlags GeneratedFilesModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Entries count as the same when name, type, category, size and path all match. localPath is left
// out, so a finished save alone does not count as a new list.
void GeneratedFilesModel::sync(const QList<GeneratedFile> &files) {
    const auto sameEntry = [](const GeneratedFile &a, const GeneratedFile &b) {
        return a.filename() == b.filename() && a.type() == b.type() && a.category() == b.category() &&
               a.size() == b.size() && a.path() == b.path();
    };
    // A different count or any differing entry resets the whole model. A reset removes every index
    // widget, and the view then drops its cached accessible rows; syncButtons builds new buttons
    // on the next layout.
    if (files.size() != m_files.size() || !std::equal(files.begin(), files.end(), m_files.begin(), sameEntry)) {
        beginResetModel();
        m_files = files;
        endResetModel();
        return;
    }
    // The same entries: only saved paths can differ, and those rows change in place, so that
    // their buttons (and the focus on them) stay.
    for (int row = 0; row < files.size(); ++row) {
        // The optional local paths are equal when both are empty or both hold the same text.
        if (files[row].localPath() == m_files[row].localPath())
            continue;
        m_files[row] = files[row];
        Q_EMIT dataChanged(index(row), index(row));
    }
}

// The card is inset 2 px at the sides and 5 px at the top and bottom, so stacked rows leave a 10
// px gap between cards.
QRect FileCardDelegate::cardRect(const QRect &row) { return row.adjusted(2, 5, -2, -5); }

QRect FileCardDelegate::buttonRect(const QRect &row) {
    const QRect card = cardRect(row);
    // The button sits 12 px inside the card's right edge, centred vertically and nudged down one
    // pixel. Example: for a row from x 0 to 299, card.right() is 297, so the button's left edge is
    // at 297 - 12 - 40 = 245.
    return QRect(card.right() - 12 - kButtonSize, card.center().y() - kButtonSize / 2 + 1, kButtonSize, kButtonSize);
}

void FileCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const ColorScheme &c = AppTheme::colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a 1 px antialiased pen on whole pixels instead of spreading it
    // across two.
    const QRectF card = QRectF(cardRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    // A row with focus gets a 1.5 px accent outline and other rows a 1 px outline in the variant
    // colour. Under the pointer the fill is the container colour instead of white.
    const bool current = option.state & QStyle::State_HasFocus;
    painter->setPen(QPen(current ? c.accent : c.outlineVariant, current ? 1.5 : 1));
    painter->setBrush(option.state & QStyle::State_MouseOver ? c.surfaceContainer : QColor(Qt::white));
    painter->drawRoundedRect(card, 12, 12);

    // 16 px padding inside the card. The symbol takes a 36 px column at the full card height.
    const QRect inner = cardRect(option.rect).adjusted(16, 0, -16, 0);
    QFont symbolFont = option.font;
    symbolFont.setPixelSize(26);
    painter->setFont(symbolFont);
    painter->setPen(c.onSurface);
    const QRect symbol(inner.left(), inner.top(), 36, inner.height());
    painter->drawText(symbol, Qt::AlignCenter, index.data(GeneratedFilesModel::SymbolRole).toString());

    // The text area spans from 14 px after the symbol to 12 px before the button. std::max stops
    // the width going below zero on very narrow rows, where the elided strings then shrink to
    // little or nothing.
    const int textLeft = symbol.right() + 14;
    const int textRight = buttonRect(option.rect).left() - 12;
    const QRect text(textLeft, inner.top(), std::max(0, textRight - textLeft), inner.height());
    QFont title = AppTheme::font(TextStyle::TitleMedium);
    title.setWeight(QFont::DemiBold);
    QFont subtitle = AppTheme::font(TextStyle::BodyMedium);
    const QFontMetrics titleMetrics(title), subtitleMetrics(subtitle);
    // The title and subtitle form one block with 2 px between them, centred vertically in the text
    // area. Example: with line heights of 24 and 20 and a 70 px area, the block is 46 px high and
    // starts 12 px down.
    const int block = titleMetrics.height() + 2 + subtitleMetrics.height();
    const int top = text.top() + (text.height() - block) / 2;

    painter->setFont(title);
    painter->drawText(QRect(text.left(), top, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, text.width()));
    painter->setFont(subtitle);
    painter->setPen(c.onSurfaceVariant);
    painter->drawText(
        QRect(text.left(), top + titleMetrics.height() + 2, text.width(), subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subtitleMetrics.elidedText(index.data(GeneratedFilesModel::SubtitleRole).toString(), Qt::ElideRight, text.width()));
    // restore undoes the pen, brush, font and render hint set here, so the next row starts from
    // the view's own painter state.
    painter->restore();
}

QSize FileCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    // Narrow: the list makes a row as wide as its viewport, but never narrower than the hint,
    // so a wide hint would keep rows from shrinking with the window.
    return QSize(200, kRowHeight);
}

// StrongFocus makes each button a Tab stop. That is how the keyboard reaches the rows, because the
// list itself takes no focus.
FileActionButton::FileActionButton(QWidget *parent) : QToolButton(parent) {
    installAccessibleInterfaces();
    AppTheme::setRole(this, "icon");
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kButtonSize, kButtonSize);
    setIconSize(QSize(24, 24));
}

QString FileActionButton::label(bool saved) {
    return saved ? QStringLiteral("Open file location") : QStringLiteral("Download to computer");
}

void FileActionButton::showFor(const QModelIndex &index) {
    const bool saved = index.data(GeneratedFilesModel::SavedRole).toBool();
    // Work is skipped only when the saved state is unchanged and the button has been set up
    // before. A button never shown for a row has no tool tip, so its first call always sets
    // everything, even when saved equals m_opensLocation's starting value.
    if (saved == m_opensLocation && !toolTip().isEmpty())
        return;
    m_opensLocation = saved;
    const QString label = FileActionButton::label(saved);
    setObjectName(saved ? QStringLiteral("openFileLocationButton") : QStringLiteral("downloadFileButton"));
    setToolTip(label);
    setAccessibleName(label);
    // The file name goes into the description, so a screen reader also says which file the action
    // is for.
    setAccessibleDescription(index.data(Qt::DisplayRole).toString());
    setIcon(drawnIcon(saved ? IconShape::FolderOpen : IconShape::Download, AppTheme::colors().accent, 24));
}

GeneratedFilesList::GeneratedFilesList(QWidget *parent) : QListView(parent) {
    installAccessibleInterfaces();
    setObjectName(QStringLiteral("generatedFilesList"));
    // Its buttons take the focus, not the list: no Tab stop that does nothing.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Generated Files"));
    setItemDelegate(new FileCardDelegate(this));
    // With uniform sizes the view places rows from one size hint, and the delegate gives the same
    // hint for every row.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With no selection, a press on a row does nothing by itself; actions go only through the
    // row's button.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Mouse tracking sends hover moves without a pressed button, so State_MouseOver in the
    // delegate follows the pointer.
    setMouseTracking(true);
    // Neither the viewport nor the list paints a background, so the pane shows through between the
    // cards.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // With per-pixel scrolling, each wheel or arrow step moves the list 24 px.
    verticalScrollBar()->setSingleStep(24);
}

GeneratedFilesList::~GeneratedFilesList() { forgetAccessibleRows(); }

// Only rows near the viewport carry a button. Gives null for every other row and for rows outside
// the model.
FileActionButton *GeneratedFilesList::buttonAt(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount())
        return nullptr;
    return qobject_cast<FileActionButton *>(indexWidget(model()->index(row, 0)));
}

// A linear search over the rows that hold buttons, which are only those around the viewport. Gives
// -1 when the widget is no row's button.
int GeneratedFilesList::rowOf(const QWidget *button) const {
    for (const QPersistentModelIndex &index : m_withButton)
        if (index.isValid() && indexWidget(index) == button)
            return index.row();
    return -1;
}

void GeneratedFilesList::pressRow(int row) {
    if (model() && row >= 0 && row < model()->rowCount())
        Q_EMIT actionRequested(row);
}

bool GeneratedFilesList::eventFilter(QObject *watched, QEvent *event) {
    // Tab reaches the buttons of the rows next to the view too: show the row that got it.
    if (event->type() == QEvent::FocusIn)
        if (const int row = rowOf(qobject_cast<QWidget *>(watched)); row >= 0)
            scrollTo(model()->index(row, 0));
    // The event is always passed on, so the button still receives its own focus-in.
    return QListView::eventFilter(watched, event);
}

void GeneratedFilesList::reset() {
    forgetAccessibleRows();
    QListView::reset();
}

void GeneratedFilesList::rowsInserted(const QModelIndex &parent, int start, int end) {
    forgetAccessibleRows();
    QListView::rowsInserted(parent, start, end);
}

// Dropped before the base class acts, while the rows about to go still exist.
void GeneratedFilesList::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
    forgetAccessibleRows();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

// Both this override and scrollContentsBy run syncButtons after the base class has moved or laid
// out the rows, so the buttons follow the visible range.
void GeneratedFilesList::updateGeometries() {
    QListView::updateGeometries();
    syncButtons();
}

void GeneratedFilesList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    syncButtons();
}

void GeneratedFilesList::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                     const QList<int> &roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (FileActionButton *button = buttonAt(row))
            button->showFor(model()->index(row, 0));  // which tells its new name itself
        else if (QAccessible::isActive() && row < static_cast<int>(m_standInIds.size()) && m_standInIds[row])
            if (QAccessibleInterface *standIn = QAccessible::accessibleInterface(m_standInIds[row])) {
                QAccessibleEvent event(standIn, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
    }
}

// Keeps real buttons on the rows from one above the first visible row to one below the last:
// buttons outside that range are removed and missing ones inside it are created.
void GeneratedFilesList::syncButtons() {
    // A reset of the rows took their buttons with it.
    m_withButton.removeIf([](const QPersistentModelIndex &index) { return !index.isValid(); });
    const int rows = model() ? model()->rowCount() : 0;
    int first = 0, last = -1;
    // With no rows or a viewport of zero height, first 0 and last -1 give an empty range, so every
    // button is removed and none is made.
    if (rows > 0 && viewport()->height() > 0) {
        const int x = viewport()->width() / 2;
        // Rows span the viewport's width, so its middle at the top and bottom pixels finds the
        // first and last visible rows. A miss at the top means row 0, and a miss at the bottom, as
        // in a short list, means the last row.
        const QModelIndex top = indexAt(QPoint(x, 0));
        const QModelIndex bottom = indexAt(QPoint(x, viewport()->height() - 1));
        first = top.isValid() ? top.row() : 0;
        last = bottom.isValid() ? bottom.row() : rows - 1;
        // One row more on each side, so that a small scroll shows a row whole at once.
        first = std::max(0, first - 1);
        last = std::min(rows - 1, last + 1);
    }
    // Walks backwards so that removeAt does not shift the entries still to be visited.
    for (qsizetype i = m_withButton.size() - 1; i >= 0; --i) {
        const int row = m_withButton[i].row();
        if (row < first || row > last) {
            // Setting a null index widget schedules the old button for deletion.
            setIndexWidget(m_withButton[i], nullptr);
            m_withButton.removeAt(i);
        }
    }
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0);
        // A row that already holds a button keeps it, so a focused button is not replaced while
        // the list scrolls.
        if (indexWidget(index))
            continue;
        auto *button = new FileActionButton;
        button->showFor(index);
        // The list watches the button's events so that its row is scrolled into view when Tab
        // gives it focus.
        button->installEventFilter(this);
        const QPersistentModelIndex place(index);
        // The persistent index follows its row as rows move, so a click sends the row's current
        // number; once the row is removed the index is invalid and the click does nothing.
        connect(button, &QToolButton::clicked, this, [this, place] {
            if (place.isValid())
                Q_EMIT actionRequested(place.row());
        });
        setIndexWidget(index, button);
        m_withButton.append(place);
    }
    // Called here so that new buttons move to the card's end at once, instead of keeping the text
    // area the view gave them.
    updateEditorGeometries();
}

void GeneratedFilesList::updateEditorGeometries() {
    QListView::updateEditorGeometries();
    // The view gives an index widget the row's text area; the button stands at the card's end.
    for (const QPersistentModelIndex &index : std::as_const(m_withButton))
        if (QWidget *button = indexWidget(index))
            button->setGeometry(FileCardDelegate::buttonRect(visualRect(index)));
}

// --- the list as a screen reader reads it ---

namespace {

// Maps a rectangle from viewport coordinates to screen coordinates, as accessible rects need; only
// the top-left is mapped and the size is kept.
QRect globalRect(const GeneratedFilesList *list, const QRect &inViewport) {
    return QRect(list->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

// The list: its rows are its children (not its viewport and scroll bars).
class FilesListAccessible : public QAccessibleWidget {
public:
    explicit FilesListAccessible(GeneratedFilesList *list) : QAccessibleWidget(list, QAccessible::List) {}

    GeneratedFilesList *list() const { return static_cast<GeneratedFilesList *>(widget()); }
    // One accessible row per model row, so every file is in the tree, even when it is scrolled
    // away and has no button.
    int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    QAccessibleInterface *child(int index) const override {
        return index >= 0 && index < childCount() ? list()->accessibleRow(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        // A linear scan by pointer. On the way, accessibleRow builds and registers any row
        // interface that does not exist yet.
        for (int row = 0; row < childCount(); ++row)
            if (list()->accessibleRow(row) == child)
                return row;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        // The screen point is mapped into the viewport; a point between rows or past the last one
        // gives null.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? list()->accessibleRow(index.row()) : nullptr;
    }
};

// What a row and its stand-in button share: the list, the row, the row's place on screen.
class RowPart : public QAccessibleInterface {
public:
    RowPart(GeneratedFilesList *list, int row) : m_list(list), m_row(row) {}

    // Valid only while the list exists and the row is below the model's count. After the list is
    // gone the QPointer is null and every query gives an empty value.
    bool isValid() const override { return m_list && m_list->model() && m_row < m_list->model()->rowCount(); }
    // No QObject backs these interfaces; they exist only as registered ids.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessibleInterface *focusChild() const override { return nullptr; }

protected:
    QModelIndex index() const { return isValid() ? m_list->model()->index(m_row, 0) : QModelIndex(); }
    QRect rowRect() const { return isValid() ? m_list->visualRect(index()) : QRect(); }
    // A row counts as in view only while the list is visible and the row's rect meets the
    // viewport; a row scrolled away is reported as offscreen.
    bool inView() const { return isValid() && m_list->isVisible() && m_list->viewport()->rect().intersects(rowRect()); }

    QPointer<GeneratedFilesList> m_list;
    int m_row;
};

// A row: the file's name, with its type and size as the description; its button is its child.
class FileRowAccessible : public RowPart {
public:
    using RowPart::RowPart;

    // The parent is the list's own interface, found through the list widget.
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    int childCount() const override { return isValid() ? 1 : 0; }
    QAccessibleInterface *child(int i) const override { return i == 0 && isValid() ? m_list->accessibleButton(m_row) : nullptr; }
    int indexOfChild(const QAccessibleInterface *c) const override { return c && c == child(0) ? 0 : -1; }
    QAccessibleInterface *childAt(int x, int y) const override {
        QAccessibleInterface *button = child(0);
        return button && button->rect().contains(x, y) ? button : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return index().data(Qt::DisplayRole).toString();
        if (t == QAccessible::Description)
            return index().data(GeneratedFilesModel::SubtitleRole).toString();
        return {};
    }
    QRect rect() const override { return isValid() ? globalRect(m_list, rowRect()) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.offscreen = !inView();
        s.invisible = !m_list || !m_list->isVisible();
        return s;
    }
};

// The button of a row that has no real one (it is out of view): same name, same action.
class StandInButtonAccessible : public RowPart, public QAccessibleActionInterface {
public:
    using RowPart::RowPart;

    QAccessibleInterface *parent() const override { return m_list ? m_list->accessibleRow(m_row) : nullptr; }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return {};
        // The name comes from the same label function the real button uses, chosen by the row's
        // current saved state.
        return FileActionButton::label(index().data(GeneratedFilesModel::SavedRole).toBool());
    }
    QRect rect() const override {
        return isValid() ? globalRect(m_list, FileCardDelegate::buttonRect(rowRect())) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // Always reported as offscreen, since it stands for a row without a real button.
        s.offscreen = true;
        s.invisible = !m_list || !m_list->isVisible();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        // Only the action interface is offered. The press action calls pressRow, which sends the
        // same actionRequested signal as a click.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &actionName) override {
        if (actionName == pressAction() && m_list)
            m_list->pressRow(m_row);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// A real row button: a push button whose parent is its row.
class FileButtonAccessible : public PressableAccessible {
public:
    explicit FileButtonAccessible(FileActionButton *button) : PressableAccessible(button, QAccessible::PushButton) {}

    QAccessibleInterface *parent() const override {
        // The button lives in the list's viewport; its row is its parent on the tree.
        QWidget *viewport = widget()->parentWidget();
        auto *list = viewport ? qobject_cast<GeneratedFilesList *>(viewport->parentWidget()) : nullptr;
        const int row = list ? list->rowOf(widget()) : -1;
        // A button that is not yet listed as a row's button falls back to the ordinary widget
        // parent.
        return row >= 0 ? list->accessibleRow(row) : PressableAccessible::parent();
    }
};

}  // namespace

QAccessibleInterface *FileActionButton::makeAccessible(FileActionButton *button) {
    return new FileButtonAccessible(button);
}

QAccessibleInterface *GeneratedFilesList::makeAccessible(GeneratedFilesList *list) {
    return new FilesListAccessible(list);
}

// Builds and registers a row interface on the first request and keeps its id per row. The vector
// grows as far as the row, and 0 marks rows not built yet. Ids last until forgetAccessibleRows.
QAccessibleInterface *GeneratedFilesList::accessibleRow(int row) {
    if (!model() || row < 0 || row >= model()->rowCount())
        return nullptr;
    if (m_rowIds.size() <= static_cast<std::size_t>(row))
        m_rowIds.resize(static_cast<std::size_t>(row) + 1, 0);
    if (!m_rowIds[row])
        m_rowIds[row] = QAccessible::registerAccessibleInterface(new FileRowAccessible(this, row));
    return QAccessible::accessibleInterface(m_rowIds[row]);
}

QAccessibleInterface *GeneratedFilesList::accessibleButton(int row) {
    if (FileActionButton *button = buttonAt(row))
        return QAccessible::queryAccessibleInterface(button);
    if (!model() || row < 0 || row >= model()->rowCount())
        return nullptr;
    if (m_standInIds.size() <= static_cast<std::size_t>(row))
        m_standInIds.resize(static_cast<std::size_t>(row) + 1, 0);
    if (!m_standInIds[row])
        m_standInIds[row] = QAccessible::registerAccessibleInterface(new StandInButtonAccessible(this, row));
    return QAccessible::accessibleInterface(m_standInIds[row]);
}

void GeneratedFilesList::forgetAccessibleRows() {
    // Both caches are handled alike: each non-zero id is unregistered and deleted, then the vector
    // is cleared so that later requests build fresh interfaces.
    for (std::vector<QAccessible::Id> *ids : {&m_rowIds, &m_standInIds}) {
        for (QAccessible::Id id : *ids)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        ids->clear();
    }
}

// --- the pane ---

ResultsPane::ResultsPane(MusicGenerationProvider &generation, QWidget *parent)
    : QWidget(parent), m_generation(&generation),
      m_launcher([](const QUrl &url) { QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("resultsPane"));
    m_views = new QStackedLayout(this);
    m_views->setContentsMargins(0, 0, 0, 0);
    // Each view is built before it is added. The order of addWidget only sets indexes, because
    // refresh picks views by pointer.
    m_progressView = _buildGenerationProgress();
    m_errorView = _buildErrorDisplay();
    m_emptyView = _buildEmptyState();
    m_views->addWidget(m_progressView);
    m_views->addWidget(m_errorView);
    m_views->addWidget(_buildFilesList());
    m_views->addWidget(m_emptyView);
    // Every change of the service runs refresh again; the direct call shows the state that is
    // already there.
    connect(m_generation, &MusicGenerationProvider::changed, this, &ResultsPane::refresh);
    refresh();
}

QWidget *ResultsPane::_buildGenerationProgress() {
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("generationProgressView"));
    QVBoxLayout *column = centredColumn(view);
    auto *spinner = new ActivitySpinner(AppTheme::colors().accent, 44, view);
    spinner->setObjectName(QStringLiteral("generationSpinner"));
    addCentred(column, spinner);
    m_status = centredText(QString(), QStringLiteral("generationStatusText"), view);
    m_status->setFont(AppTheme::font(TextStyle::TitleMedium));
    column->addWidget(m_status);
    // Cancel only asks the service to stop; the view changes when the service signals its new
    // state.
    auto *cancel = new QPushButton(drawnIcon(IconShape::Cancel, Qt::white, 20), QStringLiteral("Cancel Generation"), view);
    cancel->setObjectName(QStringLiteral("cancelGenerationButton"));
    nameByText(cancel);
    AppTheme::setRole(cancel, "danger");
    cancel->setMinimumHeight(44);
    column->addSpacing(6);
    addCentred(column, cancel);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_generation)
            m_generation->cancelGeneration();
    });
    return view;
}

QWidget *ResultsPane::_buildErrorDisplay() {
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("generationErrorView"));
    QVBoxLayout *column = centredColumn(view);
    const QColor red = AppTheme::colors().error;
    QLabel *icon = iconLabel(IconShape::Error, red, 56, view);
    icon->setObjectName(QStringLiteral("generationErrorIcon"));
    addCentred(column, icon);
    QLabel *title = centredText(QStringLiteral("Generation Failed"), QStringLiteral("generationErrorTitle"), view);
    QFont titleFont = AppTheme::font(TextStyle::TitleLarge);
    titleFont.setBold(true);
    title->setFont(titleFont);
    // After the font: the role's polish keeps the font the label has then.
    AppTheme::setRole(title, "error");
    column->addWidget(title);
    m_errorMessage = centredText(QString(), QStringLiteral("generationErrorMessage"), view);
    m_errorMessage->setFont(AppTheme::font(TextStyle::BodyLarge));
    // Selectable by mouse, so the error text can be copied.
    m_errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_errorMessage);
    return view;
}

QWidget *ResultsPane::_buildEmptyState() {
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("emptyResultsView"));
    QVBoxLayout *column = centredColumn(view);
    QLabel *icon = iconLabel(IconShape::MusicNote, AppTheme::colors().outline, 64, view);
    addCentred(column, icon);
    QLabel *line = centredText(QStringLiteral("No files generated yet"), QStringLiteral("emptyResultsTitle"), view);
    line->setFont(AppTheme::font(TextStyle::TitleLarge));
    column->addWidget(line);
    QLabel *hint = centredText(QStringLiteral("Configure your settings and click \"Generate Music\""),
                               QStringLiteral("emptyResultsHint"), view);
    hint->setFont(AppTheme::font(TextStyle::BodyLarge));
    AppTheme::setRole(hint, "dimmed");
    column->addWidget(hint);
    return view;
}

QWidget *ResultsPane::_buildFilesList() {
    m_list = new GeneratedFilesList(this);
    // The model is parented to the list and is deleted with it.
    m_model = new GeneratedFilesModel(m_list);
    m_list->setModel(m_model);
    connect(m_list, &GeneratedFilesList::actionRequested, this, &ResultsPane::onAction);
    return m_list;
}

void ResultsPane::refresh() {
    if (!m_generation)
        return;
    const MusicGenerationProvider &generation = *m_generation;
    // The texts are set and the model synced before a view is picked, so the view shown already
    // holds its content.
    m_status->setText(generation.statusMessage());
    m_errorMessage->setText(generation.errorMessage().value_or(QString()));
    // sync keeps the buttons when only saved paths changed, so a finished download relabels its
    // row without taking the focus away.
    m_model->sync(generation.generatedFiles());

    // First match wins: a running job, then a failure (even with an empty text), then files.
    QWidget *view = m_emptyView;
    if (generation.isGenerating())
        view = m_progressView;
    else if (generation.errorMessage())
        view = m_errorView;
    else if (!generation.generatedFiles().isEmpty())
        view = m_list;
    m_views->setCurrentWidget(view);
    if (view == m_list)
        m_list->doItemsLayout();  // the rows' buttons now, not at the next turn of the loop
}

void ResultsPane::onAction(int row) {
    // The row is checked against the service's current list, which is what the file is then read
    // from.
    if (!m_generation || row < 0 || row >= m_generation->generatedFiles().size())
        return;
    // A copy, so the file stays whole while the download runs, whatever the service's list does
    // meanwhile.
    const GeneratedFile file = m_generation->generatedFiles().at(row);
    // A saved file opens its folder; any other file starts a download detached from this call.
    if (isSavedLocally(file))
        _openFileLocation(file);
    else
        detach(download(file), QStringLiteral("ResultsPane: download"));  // reports its own outcome
}

void ResultsPane::_openFileLocation(const GeneratedFile &file) const {
    const QUrl folder = folderUrlOf(file);
    // Returns silently when the file has no folder or no launcher is set.
    if (folder.isEmpty() || !m_launcher)
        return;
    // Neither waited for nor reported: a refused launch leaves nothing to tell.
    m_launcher(folder);
}

QCoro::Task<> ResultsPane::download(GeneratedFile file) {
    // alive is checked after the await and before m_list is touched, so a pane destroyed during
    // the download is never used.
    const Guard alive = m_lifetime.guard();
    const QPointer<MusicGenerationProvider> generation = m_generation;
    QString notice;
    try {
        co_await generation->downloadFile(file);
        notice = QStringLiteral("🐾 Purr-fect! Downloaded: ") + file.filename();
    } catch (...) {
        notice = QStringLiteral("🙀 Oops! Download failed! This cat knocked something over: ") +
                 failureText(std::current_exception());
    }
    // Told only while the list is on screen; a new job or a cleared list took it away.
    if (!alive || !m_list->isVisible())
        co_return;
    if (TremolarkApp *root = TremolarkApp::of(this))
        root->notices().showNotice({visibleText(notice)});
}

// --- "Clear" ---

ClearFilesButton::ClearFilesButton(MusicGenerationProvider &generation, QWidget *parent)
    : QPushButton(drawnIcon(IconShape::Clear, AppTheme::colors().accent, 18), QStringLiteral("Clear"), parent),
      m_generation(&generation) {
    setObjectName(QStringLiteral("clearFilesButton"));
    nameByText(this);
    AppTheme::setRole(this, "text");
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_generation)
            m_generation->clearFiles();  // copies already saved stay where they are
    });
    // Hidden while the service holds no files; checked again on every change.
    connect(m_generation, &MusicGenerationProvider::changed, this, &ClearFilesButton::refresh);
    refresh();
}

void ClearFilesButton::refresh() {
    if (m_generation)
        setVisible(!m_generation->generatedFiles().isEmpty());
}

// --- "Download Settings" ---

ElidedLabel::ElidedLabel(QWidget *parent) : QFrame(parent) {
    // Expanding lets the label take the row's spare width; minimumSizeHint allows it to shrink
    // down to "M…".
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text) {
    m_text = text;
    setAccessibleName(text);
    setToolTip(text);  // the whole path, also where it is cut
    // updateGeometry is needed because sizeHint depends on the text's width.
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    // Elided at paint time to the current contents width, so a resize shows more or less of the
    // path.
    return fontMetrics().elidedText(m_text, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
    // The preferred width is the whole text, so the layout gives it full width whenever there is
    // room.
    return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("M…")), fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The dimmed look is read from the theme role that DownloadSettingsCard::refresh sets.
    const bool dimmed = AppTheme::role(this).contains(QLatin1String("dimmed"));
    painter.setPen(dimmed ? AppTheme::colors().onSurfaceVariant : AppTheme::colors().onSurface);
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

DownloadSettingsCard::DownloadSettingsCard(MusicGenerationProvider &generation, QWidget *parent)
    : QFrame(parent), m_generation(&generation) {
    setObjectName(QStringLiteral("downloadSettingsCard"));
    AppTheme::setRole(this, "tinted");
    const QColor brown = AppTheme::colors().accent;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(iconLabel(IconShape::Folder, brown, 20, this));
    auto *title = new QLabel(QStringLiteral("Download Settings"), this);
    title->setObjectName(QStringLiteral("downloadSettingsTitle"));
    AppTheme::setRole(title, "strong");
    heading->addWidget(title, 1);
    column->addLayout(heading);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_folder = new ElidedLabel(this);
    m_folder->setObjectName(QStringLiteral("downloadFolderText"));
    row->addWidget(m_folder, 1);
    auto *select = new QPushButton(drawnIcon(IconShape::Folder, Qt::white, 18), QStringLiteral("Select Folder"), this);
    select->setObjectName(QStringLiteral("selectFolderButton"));
    nameByText(select);
    AppTheme::applyPrimaryButtonStyle(select);
    row->addWidget(select);
    column->addLayout(row);

    m_note = new QWidget(this);
    m_note->setObjectName(QStringLiteral("downloadFolderNote"));
    auto *noteRow = new QHBoxLayout(m_note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    noteRow->addWidget(iconLabel(IconShape::Info, AppTheme::colors().onSurfaceVariant, 16, m_note));
    auto *noteText = new QLabel(QStringLiteral("Files will be saved to the selected folder"), m_note);
    noteText->setObjectName(QStringLiteral("downloadFolderNoteText"));
    noteText->setFont(AppTheme::font(TextStyle::BodyMedium));
    noteText->setWordWrap(true);
    AppTheme::setRole(noteText, "dimmed");
    noteRow->addWidget(noteText, 1);
    column->addWidget(m_note);

    // Waited for by nothing: the card follows the service's notification.
    connect(select, &QPushButton::clicked, this, [this] {
        if (m_generation)
            detach(m_generation->selectDownloadDirectory(), QStringLiteral("DownloadSettingsCard: folder"));
    });
    connect(m_generation, &MusicGenerationProvider::changed, this, &DownloadSettingsCard::refresh);
    refresh();
}

void DownloadSettingsCard::refresh() {
    if (!m_generation)
        return;
    const std::optional<QString> &folder = m_generation->downloadDirectory();
    // With no folder chosen, the label shows the default wording dimmed and the note is hidden. A
    // chosen folder shows its path in the normal colour with the note visible.
    m_folder->setText(folder ? *folder : QStringLiteral("Downloads folder (default)"));
    // An empty role takes away the dimmed look once a folder is chosen.
    AppTheme::setRole(m_folder, folder ? "" : "dimmed");
    m_note->setVisible(folder.has_value());
}

}  // namespace tremolark

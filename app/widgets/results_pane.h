#pragma once

#include "core/lifetime.h"
#include "providers/generated_file.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QFrame>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QStackedLayout;

namespace tremolark {

class MusicGenerationProvider;

// The symbol in front of a result file: by its category, exact and case-sensitive.
QString categorySymbol(const QString &category);

// Whether an entry offers "Open file location": its saved copy's path has a folder part.
bool isSavedLocally(const GeneratedFile &file);

// The folder of a saved copy as a file URL (spaces and other characters escaped); an empty
// URL when the entry has no saved copy.
QUrl folderUrlOf(const GeneratedFile &file);

// The result files as rows, kept in step with the service's list: an entry that only got its
// saved path changes its row in place, any other change replaces the rows.
class GeneratedFilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SymbolRole = Qt::UserRole + 1, SubtitleRole, SavedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void sync(const QList<GeneratedFile> &files);
    const GeneratedFile &file(int row) const { return m_files.at(row); }

private:
    QList<GeneratedFile> m_files;
};

// Paints one result file as a card: symbol, name, type and size. The trailing button is a
// real widget of the list (see GeneratedFilesList), placed where buttonRect() says.
class FileCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRowHeight = 80;
    static QRect cardRect(const QRect &row);
    static QRect buttonRect(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The trailing button of a row: "Download to computer" or, once saved, "Open file location".
class FileActionButton : public QToolButton {
    Q_OBJECT
public:
    explicit FileActionButton(QWidget *parent = nullptr);

    // "Open file location" for a saved entry, else "Download to computer".
    static QString label(bool saved);

    void showFor(const QModelIndex &index);
    bool opensLocation() const { return m_opensLocation; }

    // Its accessible interface: a push button inside its row of the list.
    static QAccessibleInterface *makeAccessible(FileActionButton *button);

private:
    bool m_opensLocation = false;
};

// The result list. Rows are painted by the delegate; only the rows in view get a real button,
// so a long list costs no more widgets than a short one, and each button is a focusable
// control. A screen reader finds every row with its button on the accessibility tree (list,
// list item, push button): the real button where the row has one, else a stand-in with the
// same name and press action. The list itself takes no focus; its buttons do, and the list
// scrolls to the one that gets it.
class GeneratedFilesList : public QListView {
    Q_OBJECT
public:
    explicit GeneratedFilesList(QWidget *parent = nullptr);
    ~GeneratedFilesList() override;

    // The row's button, when the row is in view.
    FileActionButton *buttonAt(int row) const;
    // The row whose button this is, or -1.
    int rowOf(const QWidget *button) const;
    // What the row's button does.
    void pressRow(int row);

    // The accessible interfaces of the list, of a row and of a row's button; a row's and its
    // stand-in button's are kept until the rows change.
    static QAccessibleInterface *makeAccessible(GeneratedFilesList *list);
    QAccessibleInterface *accessibleRow(int row);
    QAccessibleInterface *accessibleButton(int row);

Q_SIGNALS:
    void actionRequested(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reset() override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override;
    void updateEditorGeometries() override;

private:
    void syncButtons();
    void forgetAccessibleRows();

    QList<QPersistentModelIndex> m_withButton;
    // Ids of the rows' and stand-in buttons' interfaces, by row; 0 where none is made.
    std::vector<QAccessible::Id> m_rowIds;
    std::vector<QAccessible::Id> m_standInIds;
};

// The results pane below "Generated Files": from the service's state it shows the running
// job's progress, the last job's failure, its result files or an empty-state hint. It keeps
// no state of its own.
class ResultsPane : public QWidget {
    Q_OBJECT
public:
    // Hands a URL to the operating system; the default is QDesktopServices::openUrl.
    using UrlLauncher = std::function<void(const QUrl &)>;

    explicit ResultsPane(MusicGenerationProvider &generation, QWidget *parent = nullptr);

    void setUrlLauncher(UrlLauncher launcher) { m_launcher = std::move(launcher); }
    GeneratedFilesList *list() const { return m_list; }

    // Opens the folder of the entry's saved copy; nothing without one. Not waited for.
    void _openFileLocation(const GeneratedFile &file) const;

private:
    QWidget *_buildGenerationProgress();
    QWidget *_buildErrorDisplay();
    QWidget *_buildEmptyState();
    QWidget *_buildFilesList();

    void refresh();
    void onAction(int row);
    QCoro::Task<> download(GeneratedFile file);

    QPointer<MusicGenerationProvider> m_generation;
    UrlLauncher m_launcher;
    QStackedLayout *m_views = nullptr;
    QWidget *m_progressView = nullptr;
    QWidget *m_errorView = nullptr;
    QWidget *m_emptyView = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_errorMessage = nullptr;
    GeneratedFilesModel *m_model = nullptr;
    GeneratedFilesList *m_list = nullptr;
    Lifetime m_lifetime;  // downloads it started hold its guards
};

// The "Clear" control of the "Generated Files" row: shown only while there are result files.
class ClearFilesButton : public QPushButton {
    Q_OBJECT
public:
    explicit ClearFilesButton(MusicGenerationProvider &generation, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<MusicGenerationProvider> m_generation;
};

// A one-line text cut with an ellipsis at its end when it does not fit.
class ElidedLabel : public QFrame {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    // The text as far as it fits.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The "Download Settings" card of the form: where downloads go, and "Select Folder".
class DownloadSettingsCard : public QFrame {
    Q_OBJECT
public:
    explicit DownloadSettingsCard(MusicGenerationProvider &generation, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<MusicGenerationProvider> m_generation;
    ElidedLabel *m_folder = nullptr;
    QWidget *m_note = nullptr;
};

}  // namespace tremolark

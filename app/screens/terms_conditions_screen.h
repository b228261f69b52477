#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QScrollArea;

namespace tremolark {

// The terms and licence agreement, as a page above the sign-in screen. It reads no service
// and changes nothing: the back arrow and "I Understand" both just close it.
class TermsConditionsScreen : public QWidget {
    Q_OBJECT
public:
    struct Section {
        QString heading;
        // Paragraphs separated by blank lines; list items begin with "• ".
        QString body;
    };

    explicit TermsConditionsScreen(QWidget *parent = nullptr);

    static const std::vector<Section> &sections();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_buildHeader();
    QWidget *_buildTermsContent();
    QWidget *_buildSection(const Section &section);
    QWidget *_buildFooter();
    // Removes this page from the navigation stack.
    void closePage();

    QScrollArea *m_scroll = nullptr;
};

}  // namespace tremolark

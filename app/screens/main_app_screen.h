#pragma once

#include "core/lifetime.h"
#include "screens/main_app_screen_state.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace tremolark {

class AuthProvider;
class ExpanderButton;
class MusicGenerationProvider;
class ValueSlider;


// The screen of a signed-in user: the top bar, the "Music Generation" form on the left and
// the "Generated Files" pane on the right. A picture that cannot be loaded (Assets) gives a
// drawn fallback. The form's state lives in a MainAppScreenState of
// its own, made fresh with every screen. The pieces that follow a service (the action
// button, the "Download Settings" card, "Clear" and the results pane) are refreshed on each of
// its notifications; the form itself only when one of its own controls changes it.
class MainAppScreen : public QWidget {
    Q_OBJECT
public:
    explicit MainAppScreen(QWidget *parent = nullptr);

    const MainAppScreenState &state() const { return m_state; }

    // The places that other pieces of the screen fill: the account menu at the right end of
    // the top bar, the "Download Settings" card between the form's heading and "Period",
    // the "Clear" control at the right end of the "Generated Files" row, and the results
    // pane below that row. Each is an empty widget with a layout of its own.
    QWidget *accountMenuSlot() const { return m_accountMenuSlot; }
    QWidget *downloadSettingsSlot() const { return m_downloadSettingsSlot; }
    QWidget *clearSlot() const { return m_clearSlot; }
    QWidget *resultsSlot() const { return m_resultsSlot; }

private:
    struct SliderField {
        ValueSlider *slider;
        QLabel *valueText;
        bool isInt;
    };

    QWidget *buildTopBar();
    QWidget *buildForm();
    QWidget *buildResultsSide();
    QComboBox *_buildDropdown(const QString &label, const QString &name, QWidget *parent,
                              std::function<void(const QString &)> onChanged);
    SliderField _buildSlider(const QString &label, const QString &name, QWidget *parent,
                             std::function<void(double)> onChanged, double minimum, double maximum,
                             bool isInt = false);

    // Shows the form's current state in its controls.
    void refreshForm();
    // Follows the generation service: the action button.
    void refreshGeneration();
    void onActionButton();

    QCoro::Task<std::optional<bool>> _showGenerationTimeDialog(QString estimate);
    QCoro::Task<> _generateMusic();

    MainAppScreenState m_state;
    QPointer<AuthProvider> m_auth;
    QPointer<MusicGenerationProvider> m_generation;

    QWidget *m_accountMenuSlot = nullptr;
    QWidget *m_downloadSettingsSlot = nullptr;
    QWidget *m_clearSlot = nullptr;
    QWidget *m_resultsSlot = nullptr;

    QWidget *m_form = nullptr;  // the one form of the left pane
    QComboBox *m_period = nullptr;
    QComboBox *m_composer = nullptr;
    QComboBox *m_instrumentation = nullptr;
    ExpanderButton *m_advancedToggle = nullptr;
    QWidget *m_advanced = nullptr;
    SliderField m_temperature{};
    SliderField m_topK{};
    SliderField m_topP{};
    QPushButton *m_actionButton = nullptr;
    Lifetime m_lifetime;
};

}  // namespace tremolark

#pragma once

#include "app/PreferParam.h"
#include "widgets/AbsDialogWidget.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;

// Content of the preferences dialog. loadSettings fills every control from the stored record;
// saveSettings writes the whole record back (fields no control shows go back unchanged). Apply
// ends a DialogMgr run with 0x800, Cancel with 0x400. A hidden service page, opened by an
// invisible button and an access code, switches between the test and production services.
// GUI thread only.
class PreferencesDlg final : public AbsDialogWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesDlg)

public:
    explicit PreferencesDlg(QWidget* parent = nullptr);
    ~PreferencesDlg() override;

    int bottomBarHeight() override;

    void loadSettings();
    void saveSettings();

    // The control of the given object name (tests, screenshots).
    template <typename T> T* control(const QString& objectName) const { return findChild<T*>(objectName); }
    QStackedWidget* stack() const { return m_stack; }
    QPushButton* serviceButton() const { return m_serviceBtn; }
    QWidget* servicePage() const { return m_servicePage; }
    QButtonGroup* serviceGroup() const { return m_serviceGroup; }

public slots:
    void onTestFunClicked();

private:
    void buildForm();
    QFrame* buildNavigation();
    QFrame* buildBottom();
    QWidget* buildGeneralPage();
    QWidget* buildViewPage();
    QWidget* buildCommentPage();
    QWidget* buildUpdatePage();
    void fillCombos();
    void fillFonts();
    void createServicePage();
    void checkServiceCode(const QString& text);
    void switchServiceEnvironment(int id);

    PreferParam m_param;
    QButtonGroup* m_navGroup = nullptr;
    QVBoxLayout* m_navLayout = nullptr;
    QStackedWidget* m_stack = nullptr;
    QSpinBox* m_recentSpin = nullptr;
    QCheckBox* m_restoreBox = nullptr;
    QCheckBox* m_lastSessionBox = nullptr;
    QCheckBox* m_autoSaveBox = nullptr;
    QSpinBox* m_autoSaveSpin = nullptr;
    QCheckBox* m_autoUploadBox = nullptr;
    QComboBox* m_naviCombo = nullptr;
    QComboBox* m_pageLayCombo = nullptr;
    QComboBox* m_zoomCombo = nullptr;
    QComboBox* m_selModeCombo = nullptr;
    QComboBox* m_fontCombo = nullptr;
    QSpinBox* m_fontSizeSpin = nullptr;
    QLineEdit* m_authorEdit = nullptr;
    QComboBox* m_updateCombo = nullptr;
    QPushButton* m_serviceBtn = nullptr;
    QWidget* m_servicePage = nullptr;
    QButtonGroup* m_serviceGroup = nullptr;
};

#pragma once

#include "commands/preferenceshost.h"

#include <QObject>
#include <QString>

#include <memory>

class EscapableWindow;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The application's settings window: start folders, visor hot key, language, command
// bar, language-model provider and key, translation target, and the buttons that open the
// editors. Every change is stored when it is made. The application keeps one, built on
// first use; closing only hides it. Main thread.
class PreferencesWindowController : public QObject
{
    Q_OBJECT
public:
    static inline constexpr const char *aiTranslateLanguageKey = "aiTranslateLanguage";

    explicit PreferencesWindowController(
        std::unique_ptr<PreferencesHost> host = std::make_unique<PreferencesHost>());
    ~PreferencesWindowController() override;

    // Reloads the start folders, the hot key and the language, then shows the window.
    void showWindow();
    void cancelOperation();

    EscapableWindow *window() const { return m_window; }
    QLabel *leftPathControl() const { return m_leftPath; }
    QLabel *rightPathControl() const { return m_rightPath; }
    QPushButton *leftChooseButton() const { return m_leftChoose; }
    QPushButton *rightChooseButton() const { return m_rightChoose; }
    QComboBox *hotKeyPopup() const { return m_hotKeyPopup; }
    QLabel *hotKeyStatus() const { return m_hotKeyStatus; }
    QComboBox *languagePopup() const { return m_languagePopup; }
    QPushButton *favoritesButton() const { return m_favoritesButton; }
    QPushButton *commandEditorButton() const { return m_commandEditorButton; }
    QPushButton *fileTypeActionsButton() const { return m_fileTypeActionsButton; }
    QCheckBox *barCheckbox() const { return m_barCheckbox; }
    QComboBox *barStylePopup() const { return m_barStylePopup; }
    QComboBox *providerPopup() const { return m_providerPopup; }
    QLineEdit *aiKeyField() const { return m_aiKeyField; }
    QComboBox *translatePopup() const { return m_translatePopup; }
    QLabel *aiKeyStatus() const { return m_aiKeyStatus; }

private:
    void buildContent();
    QWidget *pathRow(QLabel *&pathControl, QPushButton *&button, bool left);
    void refreshValues();
    void refreshHotKeyStatus();
    void refreshAIKeyStatus();
    void selectTranslationTarget();
    void fitWindow();
    void refreshRowAvailability();
    void fillKeyField();
    void saveAIKeyNow();

    void chooseStartFolder(bool left);
    void hotKeyChanged(int index);
    void languageChanged(int index);
    void syncFavorites();
    void aiProviderChanged(int index);
    void aiKeyChanged();
    void translateLanguageChanged(int index);

    std::unique_ptr<PreferencesHost> m_host;
    EscapableWindow *m_window;
    QLabel *m_leftPath = nullptr;
    QLabel *m_rightPath = nullptr;
    QPushButton *m_leftChoose = nullptr;
    QPushButton *m_rightChoose = nullptr;
    QComboBox *m_hotKeyPopup = nullptr;
    QLabel *m_hotKeyStatus = nullptr;
    QComboBox *m_languagePopup = nullptr;
    QPushButton *m_favoritesButton = nullptr;
    QPushButton *m_commandEditorButton = nullptr;
    QPushButton *m_fileTypeActionsButton = nullptr;
    QCheckBox *m_barCheckbox = nullptr;
    QComboBox *m_barStylePopup = nullptr;
    QComboBox *m_providerPopup = nullptr;
    QLineEdit *m_aiKeyField = nullptr;
    QComboBox *m_translatePopup = nullptr;
    QLabel *m_aiKeyStatus = nullptr;
};

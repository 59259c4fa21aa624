// The settings window's actions: start folders, hot key, language, favourites, the
// language-model provider and its key in the secret store, and the translation target.
#include "commands/preferenceswindowcontroller.h"

#include "model/l10n.h"
#include "model/settings.h"
#include "platform/alert.h"
#include "platform/pathcodec.h"
#include "platform/sftpkeychain.h"
#include "platform/userdefaults.h"
#include "tools/aitools.h"
#include "widgets/escapablewindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Drops whitespace anywhere in the text, line breaks included, so a key pasted as "ab cd\n"
// becomes "abcd".
QString withoutBlanks(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            result.append(c);
    }
    return result;
}

// Trims only spaces and tabs, and only at the ends: "\t ab c " gives "ab c". Text made up of
// nothing else ends with start equal to end and gives an empty string.
QString trimBlanksAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

void PreferencesWindowController::chooseStartFolder(bool left)
{
    const QString current = PathCodec::fromUrl(left ? AppSettings::leftStartURL()
                                                    : AppSettings::rightStartURL());
    const QString chosen = m_host->chooseFolder(m_window, current);
    // An empty path means the dialog was cancelled: the stored folder and the label both stay as
    // they were.
    if (chosen.isEmpty())
        return;
    const QUrl url = PathCodec::toUrl(chosen);
    if (left)
        AppSettings::setLeftStartURL(url);
    else
        AppSettings::setRightStartURL(url);
    // The label shows the display name while the setting keeps the URL. The tooltip repeats the
    // text because the label is at most 240 wide and can cut it.
    QLabel *control = left ? m_leftPath : m_rightPath;
    control->setText(PathCodec::displayName(chosen));
    control->setToolTip(control->text());
}

void PreferencesWindowController::hotKeyChanged(int index)
{
    // The popup position is the key's raw value, the reverse of the cast in refreshValues, so the
    // items must stay in the enum's order. A position with no matching key stores nothing.
    if (const std::optional<VisorHotKey> key = visorHotKeyFromRaw(index))
        AppSettings::setVisorHotKey(*key);
    refreshHotKeyStatus();
}

void PreferencesWindowController::languageChanged(int index)
{
    // Stores the popup position: 0 automatic, 1 Spanish, 2 English. refreshValues reads the same
    // numbers back, so reordering the items would change the meaning of values already stored.
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), qint64(index));
    AlertRequest alert;
    alert.style = AlertRequest::Style::informational;
    alert.message = L10n::tr("Idioma guardado", "Language saved");
    alert.informativeText = L10n::tr("El cambio se aplicará al reiniciar Talvorandix.",
                                     "The change takes effect after relaunching Talvorandix.");
    Alerts::show(alert);
}

void PreferencesWindowController::syncFavorites()
{
    // Asked again here because the button's enabled state dates from the last
    // refreshRowAvailability, and the host may only be called when the import is there.
    if (!m_host->canSyncFavorites())
        return;
    const std::optional<int> added = m_host->syncFavorites();
    // Tests whether there is a count, not its value: no count is a failed read, while a count of 0
    // falls through to the "nothing new" message below.
    if (!added) {
        Alerts::warning(
            L10n::tr("No se pudieron leer los marcadores de GTK",
                     "Could not read the GTK bookmarks"),
            L10n::tr("Talvorandix lee los marcadores de GTK (~/.config/gtk-3.0/bookmarks). Añade "
                     "carpetas a los marcadores de tu gestor de archivos y vuelve a intentarlo.",
                     "Talvorandix reads the GTK bookmarks (~/.config/gtk-3.0/bookmarks). Bookmark "
                     "some folders in your file manager and try again."));
    } else if (*added > 0) {
        Alerts::warning(L10n::tr(QStringLiteral("Se han importado %1 marcadores de GTK"),
                                 QStringLiteral("Imported %1 GTK bookmarks"))
                            .arg(*added),
                        L10n::tr("Ya están disponibles en las barras laterales.",
                                 "They are now available in the sidebars."));
    } else {
        Alerts::warning(L10n::tr("Nada nuevo que importar", "Nothing new to import"),
                        L10n::tr("Todos los marcadores de GTK ya están en Talvorandix.",
                                 "All GTK bookmarks are already in Talvorandix."));
    }
}

void PreferencesWindowController::aiProviderChanged(int index)
{
    // The provider is stored before the two refreshes, since both look up the key of
    // AITools::currentProvider().
    UserDefaults::standard().setValue(QLatin1String(AITools::providerKey), qint64(index));
    fillKeyField();
    refreshAIKeyStatus();
}

void PreferencesWindowController::fillKeyField()
{
    // setText does not emit textEdited, so filling the field from the store does not save the key
    // back. A provider without a key empties the field, which removes the previous provider's key
    // from view.
    m_aiKeyField->setText(AITools::apiKey(AITools::currentProvider()).value_or(QString()));
}

void PreferencesWindowController::refreshAIKeyStatus()
{
    QString storeError;
    const std::optional<QString> key = AITools::apiKey(AITools::currentProvider(), &storeError);
    QString color;
    // The error is tested before the key, because a failed read would otherwise be reported as "No
    // key stored".
    if (!storeError.isEmpty()) {
        // An unreachable or locked store is not the same as no key: say which.
        m_aiKeyStatus->setText(storeError);
        color = QStringLiteral("#c62828");
    } else if (key) {
        // Only the last four characters are shown, enough to recognise the key: one ending in
        // "wxyz" reads "(…wxyz)".
        m_aiKeyStatus->setText(
            L10n::tr("✓ Guardada en el almacén de secretos (…", "✓ Stored in the secret store (…")
            + key->right(4) + QLatin1Char(')'));
        color = QStringLiteral("#2e7d32");
    } else {
        m_aiKeyStatus->setText(L10n::tr("Sin clave guardada", "No key stored"));
    }
    // With no key the style sheet is cleared, so the red or green of an earlier state does not
    // stay on the neutral text.
    m_aiKeyStatus->setStyleSheet(color.isEmpty() ? QString()
                                                 : QStringLiteral("color: %1;").arg(color));
    fitWindow();
}

// Runs on every edit of the field and again when editing ends, saving under the current provider's
// account. On success the status is read back from the store instead of being assumed; on failure
// the save's own error is shown.
void PreferencesWindowController::saveAIKeyNow()
{
    const Status saved = SFTPKeychain::save(withoutBlanks(m_aiKeyField->text()),
                                            AITools::account(AITools::currentProvider()));
    if (saved) {
        refreshAIKeyStatus();
        return;
    }
    m_aiKeyStatus->setText(L10n::tr("Error del almacén de secretos: ", "Secret store error: ")
                           + saved.error());
    m_aiKeyStatus->setStyleSheet(QStringLiteral("color: #c62828;"));
    // The error text can wrap onto more lines, and the window has a fixed size, so it has to be
    // measured again.
    fitWindow();
}

void PreferencesWindowController::aiKeyChanged()
{
    SFTPKeychain::save(trimBlanksAndTabs(m_aiKeyField->text()),
                       AITools::account(AITools::currentProvider()));
}

void PreferencesWindowController::translateLanguageChanged(int index)
{
    // Stores the title, not the position: choosing the fourth item in a Spanish interface stores
    // "alemán". selectTranslationTarget compares against both titles, so the choice survives a
    // change of language.
    UserDefaults::standard().setValue(QLatin1String(aiTranslateLanguageKey),
                                      m_translatePopup->itemText(index));
}

/*
 * Default answers for a settings window with no application behind it, where only the folder
 * dialog does real work.
 */
#include "commands/preferenceshost.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"

#include <QFileDialog>

PreferencesHost::~PreferencesHost() = default;

Status PreferencesHost::hotKeyStatus()
{
    return {};
}

bool PreferencesHost::canSyncFavorites()
{
    return false;
}

std::optional<int> PreferencesHost::syncFavorites()
{
    // No value stands for a failed read; 0 would mean no new bookmarks.
    return std::nullopt;
}

bool PreferencesHost::canOpenCommandEditor()
{
    return false;
}

void PreferencesHost::openCommandEditor() {}

QString PreferencesHost::chooseFolder(QWidget *parent, const QString &start)
{
    const QUrl url = QFileDialog::getExistingDirectoryUrl(parent, L10n::tr("Elegir", "Choose"),
                                                          PathCodec::toUrl(start));
    // A cancelled dialog gives an empty URL, which callers receive as an empty path.
    return PathCodec::fromUrl(url);
}

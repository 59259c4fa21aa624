/*
 * Loads Qt's Spanish base texts and installs them at most once; a static pointer remembers
 * success, so later calls just return true.
 */
#include "model/l10n.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace L10n {

bool installQtTranslations()
{
    static QTranslator *installed = nullptr;
    if (installed || !QCoreApplication::instance())
        return installed != nullptr;
    if (!isSpanish())
        return false;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // installed is still null here, so a later call tries the load again.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace L10n

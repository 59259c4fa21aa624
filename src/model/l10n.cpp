#include "model/l10n.h"

#include "platform/platformtext.h"
#include "platform/userdefaults.h"

#include <QLocale>
#include <QMutex>
#include <QProcessEnvironment>

#include <atomic>

namespace L10n {

namespace {
std::atomic<int> decided{-1};   // -1 undecided, 0 English, 1 Spanish
QMutex decideMutex;

// The user's preferred interface languages: LANGUAGE (a colon list), then the locale
// variables in the order the C library consults them, then Qt's view of the system.
QStringList preferredLanguages()
{
    const auto env = QProcessEnvironment::systemEnvironment();
    QStringList list;
    const QString language = env.value(QStringLiteral("LANGUAGE"));
    if (!language.isEmpty())
        list << language.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = env.value(QLatin1String(var));
        if (!value.isEmpty()) {
            list << value;
            break;
        }
    }
    list << QLocale::system().uiLanguages();
    return list;
}
} // namespace

bool decideSpanish(qint64 languageOverride, const QStringList &languages)
{
    if (languageOverride == 1)
        return true;
    if (languageOverride == 2)
        return false;
    for (const QString &code : languages) {
        const QString lower = code.toLower();
        if (lower.startsWith(QLatin1String("es")))
            return true;
        if (lower.startsWith(QLatin1String("en")))
            return false;
    }
    return false;
}

bool isSpanish()
{
    int value = decided.load(std::memory_order_acquire);
    if (value >= 0)
        return value == 1;
    QMutexLocker lock(&decideMutex);
    value = decided.load();
    if (value < 0) {
        const qint64 override =
            UserDefaults::standard().integerValue(QLatin1String(languageOverrideKey)).value_or(0);
        value = decideSpanish(override, preferredLanguages()) ? 1 : 0;
        decided.store(value, std::memory_order_release);
    }
    return value == 1;
}

namespace {
// Texts of the platform layer (secret store errors) follow the same language.
const bool platformTextsInstalled = (PlatformText::setSpanishDecider(&isSpanish), true);
} // namespace

void resetForTesting()
{
    decided.store(-1);
}

} // namespace L10n

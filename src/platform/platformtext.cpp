#include "platform/platformtext.h"

#include "platform/userdefaults.h"

#include <QLocale>
#include <QProcessEnvironment>

#include <atomic>
#include <mutex>

namespace PlatformText {

namespace {
std::atomic<int> decided{-1}; // -1 undecided, 0 English, 1 Spanish

// The user's preferred interface languages: LANGUAGE (a colon list), then the locale
// variables in the order the C library consults them, then Qt's view of the system.
QStringList preferredLanguages()
{
    // Qt fills in the system locale's data on its first use without a lock of its own:
    // tools decode on several threads and can ask for the language first on two at once.
    static std::mutex systemLocale;
    const std::lock_guard lock(systemLocale);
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
    // No lock is held while the settings are read: their first load may tell of a damaged
    // file, in this language, and so come back here. Concurrent first reads reach the same
    // answer; the first one stored is the one every caller gets.
    const qint64 override =
        UserDefaults::standard().integerValue(QLatin1String(languageOverrideKey)).value_or(0);
    int mine = decideSpanish(override, preferredLanguages()) ? 1 : 0;
    if (!decided.compare_exchange_strong(value, mine, std::memory_order_acq_rel))
        mine = value;
    return mine == 1;
}

void resetForTesting()
{
    decided.store(-1);
}

} // namespace PlatformText

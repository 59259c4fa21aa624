/*
 * Keeps the command list in the user settings as one encoded value and brings it up to the current
 * set of seed commands. Reading through commands runs seedIfNeeded first, which compares a stored
 * version number and either does nothing, updates the list or writes the full one. Writes of the
 * list go through store, which first puts aside data that cannot be decoded. setCommands alone
 * posts the change notification; seeding does not.
 */
#include "commands/commandstore.h"

#include "commands/decodeonce.h"
#include "commands/seedcommands.h"
#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/dispatch.h"
#include "platform/notificationcenter.h"
#include "platform/userdefaults.h"

#include <QSet>

namespace CommandStore {

namespace {

// Gives nothing both when no data is stored and when it does not decode, so callers cannot tell
// the two apart; keepUnreadableData makes that distinction itself.
std::optional<QList<CustomCommand>> storedList()
{
    const std::optional<QByteArray> data = UserDefaults::standard().dataValue(commandsKey);
    if (!data)
        return std::nullopt;
    static DecodeOnce<QList<CustomCommand>> decoded;
    return decoded.get(*data, &CustomCommand::decodeList);
}

// Stored data that does not decode is kept under a backup key before the first write over
// it, and the user hears of it once; one bad record must not cost every command.
void keepUnreadableData()
{
    UserDefaults &defaults = UserDefaults::standard();
    if (!defaults.contains(commandsKey))
        return;
    const std::optional<QByteArray> data = defaults.dataValue(commandsKey);
    // A readable list needs no copy, which is the usual way out.
    if (data && CustomCommand::decodeList(*data))
        return;
    // The stored value itself, whatever it is (data, another type, or JSON the settings
    // could not decode): the copy holds what the user had, never a decoded stand-in.
    const QVariant original = defaults.value(commandsKey);
    QString key = QString::fromLatin1(unreadableBackupKey);
    // Looks for a free key: the plain one, then the same with " 2", " 3" and so on. An equal value
    // found on the way ends the search, so the same unreadable data is neither copied nor reported
    // twice.
    for (int n = 2; defaults.contains(key); ++n) {
        if (defaults.value(key) == original)
            return; // kept already
        key = QStringLiteral("%1 %2").arg(QLatin1String(unreadableBackupKey)).arg(n);
    }
    defaults.setValue(key, original);
    // The key is captured by value because the warning may be shown after this function has
    // returned.
    Dispatch::onMain([key] {
        Alerts::postWarning(
            L10n::tr(QStringLiteral("No se pudieron leer los comandos guardados"),
                     QStringLiteral("The saved commands could not be read")),
            L10n::tr(QStringLiteral("Se ha guardado una copia de los datos ilegibles en los "
                                    "ajustes, bajo la clave «%1», antes de reemplazarlos."),
                     QStringLiteral("A copy of the unreadable data was kept in the settings, "
                                    "under the key “%1”, before they were replaced."))
                .arg(key));
    });
}

// The copy must be made before the write, which replaces the only original.
void store(const QList<CustomCommand> &list)
{
    keepUnreadableData();
    UserDefaults::standard().setValue(commandsKey, CustomCommand::encodeList(list));
}

// The same letter can be stored as one character or as a base letter plus an accent: "é" and "e"
// with a combining accent are equal here. Case still counts.
bool sameName(const QString &a, const QString &b)
{
    return a == b
           || a.normalized(QString::NormalizationForm_C)
                  == b.normalized(QString::NormalizationForm_C);
}

bool containsName(const QStringList &names, const QString &name)
{
    for (const QString &n : names) {
        if (sameName(n, name))
            return true;
    }
    return false;
}

// Works on its own copy of the list and writes it once at the end, in three steps: add later
// seeds, refresh two scripts, replace the retired translation commands.
void bringUpToDate(QList<CustomCommand> list)
{
    QStringList present;
    for (const CustomCommand &c : list)
        present.append(c.name);
    // Names of seeds the user has removed; they are not added again below.
    const QStringList removed =
        UserDefaults::standard().stringListValue(removedSeedsKey).value_or(QStringList());

    for (const CustomCommand &seed : SeedCommands::laterGroups()) {
        if (!containsName(present, seed.name) && !containsName(removed, seed.name))
            list.append(seed);
    }

    if (!list.isEmpty()) {
        // These two seeds are refreshed by name when their script lacks TX_NOTIFY. One that
        // already mentions it is left as it is, so the step can be repeated without further
        // change.
        for (int number : {32, 39}) {
            const QString name = SeedCommands::name(number);
            for (CustomCommand &c : list) {
                if (sameName(c.name, name) && !c.script.contains(QLatin1String("TX_NOTIFY")))
                    c.script = SeedCommands::script(number);
            }
        }
    }

    const QStringList retired = L10n::isSpanish()
                                    ? QStringList{QStringLiteral("Traducir → EN (IA)"),
                                                  QStringLiteral("Traducir → ES (IA)")}
                                    : QStringList{QStringLiteral("Translate → EN (AI)"),
                                                  QStringLiteral("Translate → ES (AI)")};
    // The size before and after tells whether a retired command was there. A list of 12 holding
    // both drops to 10 and, with the one replacement, ends at 11; a list that held neither gets no
    // replacement from this step.
    const qsizetype before = list.size();
    list.removeIf([&](const CustomCommand &c) { return containsName(retired, c.name); });
    if (list.size() < before) {
        const QString translate = SeedCommands::name(12);
        const bool has = std::any_of(list.cbegin(), list.cend(), [&](const CustomCommand &c) {
            return sameName(c.name, translate);
        });
        // No second copy is added when the list already has the replacement, and none when the
        // user removed it.
        if (!has && !containsName(removed, translate)) {
            CustomCommand c;
            c.name = translate;
            c.script = SeedCommands::script(12);
            c.color = QStringLiteral("purple");
            list.append(c);
        }
    }
    store(list);
}

} // namespace

// Chooses by the stored version: current or newer does nothing; 2 or later with a readable list
// updates it; an older list is kept or replaced depending on its names; anything else gets the
// full list.
void seedIfNeeded()
{
    UserDefaults &defaults = UserDefaults::standard();
    const qint64 version = defaults.integerValue(seedVersionKey).value_or(0);
    // Runs on each read of the list, so the common case ends after one settings lookup.
    if (version >= SeedCommands::currentVersion)
        return;
    // The old number stays in version for the decisions below, while later calls already see the
    // new one and return at the check above.
    defaults.setValue(seedVersionKey, SeedCommands::currentVersion);
    defaults.setValue(seededKey, true);

    const std::optional<QList<CustomCommand>> stored = storedList();
    // An unreadable list fails this test and the next one and ends at the full list, after store
    // has put the old data aside.
    if (version >= 2 && stored) {
        bringUpToDate(*stored);
        return;
    }
    if (stored) {
        const QStringList first = L10n::isSpanish()
                                      ? QStringList{QStringLiteral("Redimensionar 1600px"),
                                                    QStringLiteral("Comprimir cada uno"),
                                                    QStringLiteral("Convertir a PDF"),
                                                    QStringLiteral("Copiar nombres"),
                                                    QStringLiteral("Nota rápida")}
                                      : QStringList{QStringLiteral("Resize 1600px"),
                                                    QStringLiteral("Zip each"),
                                                    QStringLiteral("Convert to PDF"),
                                                    QStringLiteral("Copy names"),
                                                    QStringLiteral("Quick note")};
        // all_of is true for an empty list, so a stored list without commands is also replaced by
        // the full one. One command under another name is enough to keep the list.
        const bool onlyFirst = std::all_of(stored->cbegin(), stored->cend(),
                                           [&](const CustomCommand &c) {
                                               return containsName(first, c.name);
                                           });
        if (!onlyFirst) {
            QList<CustomCommand> list = *stored;
            for (CustomCommand &c : list) {
                // In a list that is kept, only an early command whose script still contains
                // "convertToPDF" gets the seed script; the others stay as they are.
                if (containsName(first, c.name) && c.script.contains(QLatin1String("convertToPDF")))
                    c.script = SeedCommands::script(3);
            }
            store(list);
            return;
        }
    }
    store(SeedCommands::fullList());
}

// Seeding comes first, so a first call already returns the seed commands. A list that cannot be
// read comes back empty.
QList<CustomCommand> commands()
{
    seedIfNeeded();
    return storedList().value_or(QList<CustomCommand>());
}

void setCommands(const QList<CustomCommand> &commands)
{
    store(commands);
    // Posted after the write, so a listener that calls commands at once reads the new list.
    NotificationCenter::shared().post(QString::fromLatin1(changed));
}

} // namespace CommandStore

/*
 * Keeps the per-extension actions as JSON in the user's settings, finds the one for a file and
 * runs it in the background. Lookups go through actions(), which decodes the stored bytes and
 * keeps the result until they change; setActions writes the whole list and then posts the change.
 * run() copies what it needs, waits for the script on another thread and returns to the main
 * thread to show a failure.
 */
#include "commands/filetypeactionstore.h"

#include "commands/decodeonce.h"
#include "commands/filetypeactionrunner.h"
#include "model/l10n.h"
#include "platform/alert.h"
#include "platform/dispatch.h"
#include "platform/notificationcenter.h"
#include "platform/processwaits.h"
#include "platform/result.h"
#include "platform/userdefaults.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace FileTypeActionStore {

namespace {

// A UUID in its 36-character text form, in either letter case.
std::optional<QUuid> parseUuid(const QString &text)
{
    // The length limits the input to the form without braces. fromString returns the null UUID for
    // malformed text, so a null result counts as valid only when the text spells out that very
    // UUID.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// Keeps data that did not decode, so that the first write over it loses nothing the user
// made; an older copy kept earlier is not replaced.
void keepUnreadable(UserDefaults &defaults, const QVariant &stored)
{
    const QString key = QLatin1String(unreadableBackupKey);
    QString target = key;
    if (defaults.contains(key)) {
        // The same unreadable value is already kept, so neither a second copy nor a second alert
        // is made.
        if (defaults.value(key) == stored)
            return;
        // Different data already holds the plain key. The UTC time down to the millisecond makes a
        // separate key, and the alert below names the key that was really used.
        target = key + QLatin1Char('-')
                 + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    }
    defaults.setValue(target, stored);
    Alerts::warning(
        L10n::tr(QStringLiteral("No se pudieron leer las acciones por tipo de archivo guardadas"),
                 QStringLiteral("The saved file type actions could not be read")),
        L10n::tr(QStringLiteral("Se conservan sin cambios en el archivo de ajustes bajo la "
                                "clave «%1»; la lista nueva las sustituye."),
                 QStringLiteral("They are kept unchanged in the settings file under the key "
                                "“%1”; the new list takes their place."))
            .arg(target));
}

} // namespace

QByteArray encode(const QList<FileTypeAction> &actions)
{
    QJsonArray array;
    for (const FileTypeAction &action : actions) {
        array.append(QJsonObject{
            {QStringLiteral("id"), action.id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("ext"), action.ext},
            {QStringLiteral("script"), action.script},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<FileTypeAction>> decode(const QByteArray &data)
{
    QJsonParseError error;
    // Anything but a well-formed array fails, empty input included; "[]" succeeds with no actions.
    // setActions relies on this difference to decide whether the old data must be kept.
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<FileTypeAction> actions;
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue ext = object.value(QLatin1String("ext"));
        const QJsonValue script = object.value(QLatin1String("script"));
        if (!id.isString() || !ext.isString() || !script.isString())
            return std::nullopt;
        const std::optional<QUuid> uuid = parseUuid(id.toString());
        if (!uuid)
            return std::nullopt;
        actions.append({*uuid, ext.toString(), script.toString()});
    }
    return actions;
}

QList<FileTypeAction> actions()
{
    const std::optional<QByteArray> data = UserDefaults::standard().dataValue(
        QLatin1String(actionsKey));
    if (!data)
        return {};
    // The cache outlives the call and remembers a failed decode as well, so unreadable bytes are
    // not parsed again on each lookup. It has no lock, which is why calls must stay on the main
    // thread.
    static DecodeOnce<QList<FileTypeAction>> decoded;
    // Unreadable data looks like an empty list from here on, so a caller can't detect it through
    // actions().
    return decoded.get(*data, &decode).value_or(QList<FileTypeAction>{});
}

void setActions(const QList<FileTypeAction> &list)
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString key = QLatin1String(actionsKey);
    if (defaults.contains(key)) {
        // A value that can't be read as bytes is kept too, not just bytes that fail to decode.
        // This has to come before setValue below, which replaces the stored value.
        const std::optional<QByteArray> data = defaults.dataValue(key);
        if (!data || !decode(*data))
            keepUnreadable(defaults, defaults.value(key));
    }
    defaults.setValue(key, encode(list));
    // Posted after the write, so an observer that calls actions() in response reads the new list.
    NotificationCenter::shared().post(QLatin1String(changed));
}

std::optional<FileTypeAction> action(const QString &ext)
{
    // Both sides are lowercased, so "ZIP" finds an action stored as "zip". Duplicate extensions
    // are allowed in the list; the earlier one wins.
    const QString wanted = ext.toLower();
    for (const FileTypeAction &candidate : actions()) {
        if (candidate.ext.toLower() == wanted)
            return candidate;
    }
    return std::nullopt;
}

QString extensionOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "gz". ".profile" has its last dot at 0 and gives an empty string, as do
    // "README" (-1) and "name.", where nothing follows the dot.
    return dot <= 0 ? QString() : fileName.mid(dot + 1);
}

void run(const FileTypeAction &action, const QString &filePath)
{
    // The environment is read here, before the wait starts, so the worker never touches the
    // process's own environment. The extension and script are copied because the lambda can
    // outlive the action passed by reference.
    QList<QByteArray> environment = FileTypeActionRunner::environmentFor(filePath);
    const QString ext = action.ext;
    const QString script = action.script;
    // A wait of its own: an action may run for as long as its program stays open. The
    // program is never stopped; as the application quits, the wait is given up.
    const int error = ProcessWaits::start(
        [ext, script, filePath, environment = std::move(environment)](const CancelToken &quitting) {
            const std::optional<QString> failure = FileTypeActionRunner::execute(
                script, filePath, environment, FileTypeActionRunner::shell, quitting.flag());
            // The script can fail just as the application starts to quit; the second test drops
            // that alert.
            if (!failure || quitting.isCancelled())
                return;
            // The worker only hands over copies of the strings; the alert itself is posted from
            // the main thread.
            Dispatch::onMain([ext, failure = *failure] {
                Alerts::postWarning(FileTypeActionRunner::failureTitle(ext), failure);
            });
        });
    // No thread to wait on: the action was not started.
    if (error)
        Alerts::postWarning(FileTypeActionRunner::failureTitle(ext), errnoDescription(error));
}

} // namespace FileTypeActionStore

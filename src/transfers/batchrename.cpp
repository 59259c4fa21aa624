#include "transfers/batchrename.h"

#include "model/l10n.h"
#include "platform/copyengine.h"
#include "platform/pathcodec.h"
#include "platform/result.h"

#include <QUuid>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace BatchRename {

namespace {

constexpr qsizetype maxNameBytes = 255;

icu::UnicodeString toICU(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromICU(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// ICU's replacement syntax: "$n" for a group, "\" escaping the next character. A pattern
// or template ICU refuses, or one naming a group the pattern lacks, changes nothing.
QString regexReplace(const QString &name, const QString &pattern, const QString &templ)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(toICU(pattern), 0, status);
    if (U_FAILURE(status))
        return name;
    const icu::UnicodeString input = toICU(name);
    matcher.reset(input);
    const icu::UnicodeString out = matcher.replaceAll(toICU(templ), status);
    return U_FAILURE(status) ? name : fromICU(out);
}

// A signed decimal: an optional sign and digits only, within 64 bits.
std::optional<qint64> parseStart(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text.at(j) < QLatin1Char('0') || text.at(j) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString baseOf(const QString &name, const QString &ext)
{
    return ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
}

QString withExtension(const QString &base, const QString &ext)
{
    return ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString childOf(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isValidName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
           && PathCodec::encode(name).size() <= maxNameBytes;
}

QString shown(const QString &name)
{
    return PathCodec::displayName(name);
}

QString existsDescription()
{
    return L10n::tr(QStringLiteral("ya existe un elemento con ese nombre"),
                    QStringLiteral("an item with that name already exists"));
}

struct Job
{
    QString originalPath;
    QString originalName;
    QString newName;
    QString tempPath;
};

} // namespace

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension; "a." has none.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

QString proposal(Mode mode, const QString &name, qsizetype index, const QString &field1,
                 const QString &field2)
{
    const QString ext = extensionOf(name);
    switch (mode) {
    case Mode::findReplace:
        if (field1.isEmpty())
            return name;
        return QString(name).replace(field1, field2, Qt::CaseSensitive);
    case Mode::regularExpression:
        if (field1.isEmpty())
            return name;
        return regexReplace(name, field1, field2);
    case Mode::prefix:
        return field1 + name;
    case Mode::suffix:
        return withExtension(baseOf(name, ext) + field1, ext);
    case Mode::number: {
        const qint64 start = parseStart(field2).value_or(1);
        qint64 n = 0;
        if (__builtin_add_overflow(start, qint64(index), &n))
            return name;
        const QString number = QString::number(n);
        const QString base = field1.contains(QLatin1Char('#'))
                                 ? QString(field1).replace(QLatin1Char('#'), number)
                                 : field1 + QLatin1Char(' ') + number;
        return withExtension(base, ext);
    }
    }
    return name;
}

QString invalidNameLine(const QString &name)
{
    return L10n::isSpanish()
               ? QStringLiteral("«%1» no es un nombre válido.").arg(shown(name))
               : QStringLiteral("“%1” is not a valid name.").arg(shown(name));
}

QStringList apply(const QList<FileItem> &items, const QStringList &proposals)
{
    CopyEngine &engine = CopyEngine::shared();
    QStringList errors;
    QList<Job> jobs;
    const qsizetype count = std::min(items.size(), proposals.size());

    for (qsizetype i = 0; i < count; ++i) {
        const FileItem &item = items.at(i);
        const QString &wanted = proposals.at(i);
        if (wanted == item.name)
            continue;
        if (!isValidName(wanted)) {
            errors << invalidNameLine(wanted);
            continue;
        }
        const QString path = item.path();
        const QString temp = childOf(folderOf(path),
                                     QLatin1String(temporaryPrefix)
                                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (const int err = engine.renameNoReplace(path, temp)) {
            errors << itemError(shown(item.name), errnoDescription(err));
            continue;
        }
        jobs.append({path, item.name, wanted, temp});
    }

    for (const Job &job : std::as_const(jobs)) {
        const QString target = childOf(folderOf(job.originalPath), job.newName);
        struct stat st;
        const int err = ::lstat(PathCodec::encode(target).constData(), &st) == 0
                      ? EEXIST
                      : engine.renameNoReplace(job.tempPath, target);
        if (err == 0)
            continue;
        QString line = QStringLiteral("«%1» → «%2»: %3")
                           .arg(shown(job.originalName), shown(job.newName),
                                err == EEXIST ? existsDescription() : errnoDescription(err));
        if (engine.renameNoReplace(job.tempPath, job.originalPath) != 0) {
            // The item is still there, under a hidden name the user must be able to find.
            const QString hidden = job.tempPath.mid(job.tempPath.lastIndexOf(QLatin1Char('/')) + 1);
            line += L10n::isSpanish()
                        ? QStringLiteral(" El elemento quedó como «%1».").arg(hidden)
                        : QStringLiteral(" The item was left as “%1”.").arg(hidden);
        }
        errors << line;
    }
    return errors;
}

} // namespace BatchRename

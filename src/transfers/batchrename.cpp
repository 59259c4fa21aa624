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

icu::UnicodeString toICU(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromICU(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// Steps of ICU's match engine one match may take, in the order of milliseconds: plenty
// for any sensible pattern on a file name, and a bound on a pattern that backtracks
// without end ("(\w+\s?)+$").
constexpr int32_t matchTimeLimit = 100;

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

// Empty names and names with "/" are refused up front. A NUL would end the name early at
// the system call, which would then name another item: refused too. Anything else is
// tried, and the system or the existing-item check says why it fails ("." and ".." exist,
// a name past the file-name limit is too long).
bool isValidName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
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

struct Job {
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

struct Rule::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

Rule::Rule(Mode mode, QString field1, QString field2)
    : m_mode(mode), m_field1(std::move(field1)), m_field2(std::move(field2))
{
    if (m_mode != Mode::regularExpression || m_field1.isEmpty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(toICU(m_field1), 0, where, status));
    if (U_SUCCESS(status) && pattern)
        m_compiled.reset(new Compiled{std::move(pattern), toICU(m_field2)});
}

Rule::~Rule() = default;

std::optional<QString> Rule::apply(const QString &name, qsizetype index) const
{
    const QString ext = extensionOf(name);
    switch (m_mode) {
    case Mode::findReplace:
        if (m_field1.isEmpty())
            return name;
        return QString(name).replace(m_field1, m_field2, Qt::CaseSensitive);
    case Mode::regularExpression: {
        // ICU's replacement syntax: "$n" for a group, "\" escaping the next character. A
        // pattern or template ICU refuses, or one naming a group the pattern lacks,
        // changes nothing.
        if (!m_compiled)
            return name;
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString input = toICU(name);
        std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(input, status));
        if (U_FAILURE(status))
            return name;
        matcher->setTimeLimit(matchTimeLimit, status);
        // replaceAll would hide a time-out behind a success; find() reports it.
        icu::UnicodeString out;
        while (matcher->find(status)) {
            matcher->appendReplacement(out, m_compiled->replacement, status);
            if (U_FAILURE(status))
                break;
        }
        if (status == U_REGEX_TIME_OUT)
            return std::nullopt;
        if (U_FAILURE(status))
            return name;
        matcher->appendTail(out);
        return fromICU(out);
    }
    case Mode::prefix:
        return m_field1 + name;
    case Mode::suffix:
        return withExtension(baseOf(name, ext) + m_field1, ext);
    case Mode::number: {
        const qint64 start = parseStart(m_field2).value_or(1);
        qint64 n = 0;
        if (__builtin_add_overflow(start, qint64(index), &n))
            return name;
        const QString number = QString::number(n);
        const QString base = m_field1.contains(QLatin1Char('#'))
                                 ? QString(m_field1).replace(QLatin1Char('#'), number)
                                 : m_field1 + QLatin1Char(' ') + number;
        return withExtension(base, ext);
    }
    }
    return name;
}

QString invalidNameLine(const QString &name)
{
    return L10n::isSpanish() ? QStringLiteral("«%1» no es un nombre válido.").arg(shown(name))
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
        const QString temp = childOf(
            folderOf(path), QLatin1String(temporaryPrefix)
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
            line += L10n::isSpanish() ? QStringLiteral(" El elemento quedó como «%1».").arg(hidden)
                                      : QStringLiteral(" The item was left as “%1”.").arg(hidden);
        }
        errors << line;
    }
    return errors;
}

} // namespace BatchRename

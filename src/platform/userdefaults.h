#pragma once

#include <QByteArray>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// The user's settings: QSettings over our JSON file format, where bool, int, string,
// string list and data keep their types and an empty list stays an empty list.
// File: $XDG_CONFIG_HOME/talvorandix/defaults.json, written atomically on each change.
// Safe to use from any thread.
class UserDefaults
{
public:
    static UserDefaults &standard();

    // Problems with a stored file the user must hear of, each told once: a file that did
    // not parse (moved aside to "<name>.damaged-<date>" and replaced by the defaults) or a
    // change that could not be written. The handler runs on the thread that met the
    // problem; problems met before a handler is installed are handed to it on install.
    using ProblemHandler = std::function<void(const QString &message, const QString &details)>;
    static void setProblemHandler(ProblemHandler handler);

    // Points the standard store at another file (tests); drops what was loaded.
    static void setStandardPath(const QString &path);

    // Loads the file at path; a damaged one is told to the problem handler once loaded.
    explicit UserDefaults(const QString &path);
    ~UserDefaults();

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Typed reads: nothing when absent or stored with another type.
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringListValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;

    QString fileName() const;
    void sync();

    // What value() gives for a stored value without a readable type wrapper (a hand-edited
    // array, a bare string): its JSON, compact. Typed reads see it as absent; it is written
    // back unchanged, and setValue() with it stores the same JSON under another key.
    struct Undecoded
    {
        QByteArray json;
        bool operator==(const Undecoded &other) const = default;
    };

private:
    // What the load met, told only after it returned: telling it picks the interface
    // language, which reads these very settings.
    struct LoadProblem
    {
        QString name;
        QString aside; // empty when the file could not be moved aside
    };
    struct LoadOnly
    {};
    UserDefaults(const QString &path, LoadOnly);
    void tellLoadProblem();
    void checkWritten(QMutexLocker<QMutex> &lock);

    std::unique_ptr<QSettings> m_settings;
    std::optional<LoadProblem> m_loadProblem;
    bool m_writeFailing = false;
};

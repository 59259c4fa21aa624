#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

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
    // Points the standard store at another file (tests); drops what was loaded.
    static void setStandardPath(const QString &path);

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

private:
    std::unique_ptr<QSettings> m_settings;
};

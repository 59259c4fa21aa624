#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The process's broadcast of named changes ("Talvorandix.showHiddenChanged", ...).
// Posts from any thread are delivered on the main thread, with no object.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter &shared();

    void post(const QString &name);
    // Calls fn on the main thread for every post of name while context lives.
    QMetaObject::Connection observe(const QString &name, QObject *context,
                                    std::function<void()> fn);

Q_SIGNALS:
    void posted(const QString &name);

private:
    NotificationCenter() = default;
};

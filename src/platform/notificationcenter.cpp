/*
 * Relays names through one QObject that is never deleted: post() emits posted() on the main
 * thread, directly or by way of Dispatch, and each observe() call connects a filter for its own
 * name.
 */
#include "platform/notificationcenter.h"

#include "platform/dispatch.h"

#include <QCoreApplication>

NotificationCenter &NotificationCenter::shared()
{
    static NotificationCenter *center = [] {
        auto *c = new NotificationCenter;
        // A first call from a worker would otherwise leave the object bound to that worker's
        // thread.
        if (auto *app = QCoreApplication::instance())
            c->moveToThread(app->thread());
        return c;
    }();
    return *center;
}

void NotificationCenter::post(const QString &name)
{
    if (Dispatch::isMainThread()) {
        Q_EMIT posted(name);
        return;
    }
    Dispatch::onMain(this, [this, name] { Q_EMIT posted(name); });
}

QMetaObject::Connection NotificationCenter::observe(const QString &name, QObject *context,
                                                    std::function<void()> fn)
{
    return connect(this, &NotificationCenter::posted, context,
                   [name, fn = std::move(fn)](const QString &posted) {
                       if (posted == name)
                           fn();
                   });
}

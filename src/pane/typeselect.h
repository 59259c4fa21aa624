#pragma once

#include <QElapsedTimer>
#include <QString>

class QAbstractItemView;

// Type-select over item names (never sizes, dates or relative paths): typed characters
// gather while they come quickly, and the first item in the order shown whose name begins
// with all of them, ignoring case, becomes the only selection. One letter typed again and
// again, where no name begins with the repeated letters, steps through the items that
// begin with that letter. Main thread.
class TypeSelect
{
public:
    void search(QAbstractItemView *view, const QString &typed);

private:
    QString m_buffer;
    QElapsedTimer m_lastKey;
};

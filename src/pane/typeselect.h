#pragma once

#include <QElapsedTimer>
#include <QString>

class QAbstractItemView;

// Type-select over item names (never sizes, dates or relative paths): typed characters
// gather while they come quickly; the first row from the current one whose name begins
// with them, ignoring case, becomes the only selection. Main thread.
class TypeSelect
{
public:
    void search(QAbstractItemView *view, const QString &typed);

private:
    QString m_buffer;
    QElapsedTimer m_lastKey;
};

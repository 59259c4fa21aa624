#pragma once

#include <QString>

// Byte counts as the panes show them: decimal units (1 KB = 1000 bytes), whole
// kilobytes, one decimal for megabytes, two from gigabytes up, in the interface language.
namespace ByteCountFormat {
QString file(qint64 bytes);
}

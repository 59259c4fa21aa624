#pragma once

#include <QString>

// Byte counts as file managers show them: decimal units (1 KB = 1,000 bytes), in the
// interface language. Any thread.
namespace ByteCountFormatter {

// "1 byte", "999 bytes", "1.2 KB", "2 GB".
QString string(qint64 bytes);

} // namespace ByteCountFormatter

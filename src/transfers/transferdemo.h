#pragma once

#include <QString>

// The developer option that fills the copy queue with three large sparse files.
namespace TransferDemo {

// Where the demo copies to; the folder is not created, so without it the tasks fail in
// their rows.
QString destinationFolder();

// Creates the missing demo files in the temporary folder (sparse, so they take almost
// no disk space) and enqueues one copy per file. Main thread.
void start();

} // namespace TransferDemo

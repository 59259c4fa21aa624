#pragma once

#include "tools/toolerror.h"

#include <QString>
#include <QStringList>

// `--transcribe`: speech in audio or video files to "base transcript.txt" next to them.
// FFmpeg decodes each file to 16 kHz mono samples, which pocketsphinx recognises with
// its general US-English model (best-effort: clear speech in a quiet room works best).
// There is no Spanish model, so under the Spanish interface the tool says the
// recogniser is unavailable. Main thread, one file at a time.
namespace SpeechTools {

// The words recognised in one file. Errors (code 40): undecodable audio, no speech,
// time limit; the system's error when the file cannot be opened.
ToolResult<QString> recognize(const QString &path);

int transcribe(const QStringList &paths);

} // namespace SpeechTools

#pragma once

#include "tools/toolerror.h"

#include <QImage>
#include <QString>
#include <QStringList>

// `--remove-bg`: the background is removed by OpenCV's GrabCut seeded from the
// picture's border, an approximation of a learned subject mask that works best on a
// subject standing out from a plain or evenly coloured surround. Main thread, one picture
// at a time.
namespace VisionTools {

// The subject's mask of a picture: 255 inside, 0 outside, soft at the edge; the same
// size as the picture. "No subject" (code 10) when the foreground found covers less
// than 1 % of the picture, or when nothing of the seeded inner area could be told from
// the border (98 % of it or more stays foreground).
ToolResult<QImage> subjectMask(const QImage &picture);

// Writes "base sin fondo.png" / "base no background.png" next to each picture: the
// picture with everything outside its subject transparent.
int removeBackground(const QStringList &paths);

} // namespace VisionTools

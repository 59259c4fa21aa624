#include "tools/aitools.h"
#include "tools/imagetools.h"
#include "tools/pdfconverter.h"
#include "tools/pdfutils.h"
#include "tools/speechtools.h"
#include "tools/textrecognition.h"
#include "tools/tooldispatch.h"
#include "tools/visiontools.h"

// Kept apart from the dispatch itself: this table reaches every tool and so every document
// engine, which a tool module, carrying one family, must not link.

namespace ToolDispatch {

const QList<ToolOption> &options()
{
    static const QList<ToolOption> table = tableWith({
        {QStringLiteral("--to-pdf"), pathsOnly(&PDFConverter::convert)},
        {QStringLiteral("--ocr"), pathsOnly(&TextRecognition::ocr)},
        {QStringLiteral("--remove-bg"), pathsOnly(&VisionTools::removeBackground)},
        {QStringLiteral("--ai"), AITools::run},
        {QStringLiteral("--merge-pdf"), pathsOnly(&PDFUtils::merge)},
        {QStringLiteral("--pdf-to-png"), pathsOnly(&PDFUtils::toPNG)},
        {QStringLiteral("--watermark"), ImageTools::watermark},
        {QStringLiteral("--filter"), ImageTools::filter},
        {QStringLiteral("--contact-sheet"), pathsOnly(&ImageTools::contactSheet)},
        {QStringLiteral("--transcribe"), pathsOnly(&SpeechTools::transcribe)},
    });
    return table;
}

} // namespace ToolDispatch

// The text recognition module: `--ocr` (tesseract), without the background removal's
// OpenCV, whose mathematics libraries change how every printf of the process runs.

#include "entry/toolmodule.h"
#include "tools/textrecognition.h"

TX_TOOL_MODULE_MAIN
{
    return ToolModule::run(argc, argv,
                           {
                               {QStringLiteral("--ocr"),
                                ToolDispatch::pathsOnly(&TextRecognition::ocr)},
                           });
}

// The vision tools' module: text recognition and background removal (tesseract, OpenCV).

#include "entry/toolmodule.h"
#include "tools/visiontools.h"

TX_TOOL_MODULE_MAIN
{
    return ToolModule::run(argc, argv,
                           {
                               {QStringLiteral("--ocr"),
                                ToolDispatch::pathsOnly(&VisionTools::ocr)},
                               {QStringLiteral("--remove-bg"),
                                ToolDispatch::pathsOnly(&VisionTools::removeBackground)},
                           });
}

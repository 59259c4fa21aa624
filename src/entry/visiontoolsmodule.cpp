// The vision tools' module: background removal (OpenCV).

#include "entry/toolmodule.h"
#include "tools/visiontools.h"

TX_TOOL_MODULE_MAIN
{
    return ToolModule::run(argc, argv,
                           {
                               {QStringLiteral("--remove-bg"),
                                ToolDispatch::pathsOnly(&VisionTools::removeBackground)},
                           });
}

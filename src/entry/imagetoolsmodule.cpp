// The image tools' module: stamping, filters and contact sheets, on Qt Gui alone.

#include "entry/toolmodule.h"
#include "tools/imagetools.h"

TX_TOOL_MODULE_MAIN
{
    return ToolModule::run(argc, argv,
                           {
                               {QStringLiteral("--watermark"), ImageTools::watermark},
                               {QStringLiteral("--filter"), ImageTools::filter},
                               {QStringLiteral("--contact-sheet"),
                                ToolDispatch::pathsOnly(&ImageTools::contactSheet)},
                           });
}

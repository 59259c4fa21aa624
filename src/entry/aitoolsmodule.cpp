// The language-model tools' module (curl, the secret store, and the readers of the
// documents and pictures it sends).

#include "entry/toolmodule.h"
#include "tools/aitools.h"

TX_TOOL_MODULE_MAIN
{
    return ToolModule::run(argc, argv, {{QStringLiteral("--ai"), AITools::run}});
}

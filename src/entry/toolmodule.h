#pragma once

#include "entry/moduleentry.h"
#include "tools/tooldispatch.h"

// What every tool module's main function does with the tools of its family.
namespace ToolModule {

inline int run(int argc, char **argv, const QList<std::pair<QString, ToolOption::Entry>> &tools)
{
    if (const std::optional<int> status = ToolDispatch::runFromMain(argc, argv,
                                                                    ToolDispatch::tableWith(tools)))
        return *status;
    return ModuleEntry::notATool;
}

} // namespace ToolModule

#define TX_TOOL_MODULE_MAIN                                                                        \
    extern "C" __attribute__((visibility("default"))) int talvorandix_tools_main(int argc,         \
                                                                                 char **argv)

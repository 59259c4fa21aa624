// The tools module: the command-line document tools and what they need, without the window.

#include "entry/moduleentry.h"
#include "tools/tooldispatch.h"

extern "C" __attribute__((visibility("default"))) int talvorandix_tools_main(int argc, char **argv)
{
    if (const std::optional<int> status = ToolDispatch::runFromMain(argc, argv))
        return *status;
    return ModuleEntry::notATool;
}

/*
 * Runs a command-line tool if the arguments select one, otherwise the application.
 */
#include "app/appdelegate.h"
#include "app/tooldispatch.h"

int main(int argc, char **argv)
{
    if (const std::optional<int> status = ToolDispatch::runFromMain(argc, argv))
        return *status;
    return AppDelegate::runApplication(argc, argv);
}

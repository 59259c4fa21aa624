// The window module: the file manager's windows and everything beneath them.

#include "app/appdelegate.h"
#include "entry/moduleentry.h"

extern "C" __attribute__((visibility("default"))) int talvorandix_window_main(int argc, char **argv)
{
    return AppDelegate::runApplication(argc, argv);
}

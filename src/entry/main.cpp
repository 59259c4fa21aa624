// The executable proper. It decides from the arguments whether this run is a command-line
// tool, and which, or the window; loads the one module that does that from the
// executable's own folder and hands it the arguments as they came. It links nothing of
// ours and calls nothing of Qt, so a tool run maps only what its tool family needs and a
// window run only what the window needs, and each process holds one copy of our code and
// its static state.

#include "entry/moduleentry.h"
#include "tools/toolwords.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The folder of the executable file itself, also when it was started through a link;
// empty when the system does not say.
std::string executableFolder()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return {};
        if (size_t(n) < path.size()) {
            path.resize(size_t(n));
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The interface language is a setting the modules read; here, before any is loaded, the
// environment's language decides.
bool spanish()
{
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return std::strncmp(value, "es", 2) == 0;
    }
    return false;
}

int cannotLoad(const std::string &module, const char *why)
{
    std::fprintf(stderr,
                 spanish() ? "talvorandix: no se puede cargar %s: %s\n"
                           : "talvorandix: cannot load %s: %s\n",
                 module.c_str(), why);
    return 127;
}

// Loads a module beside the executable and runs its main function; 127 with a message
// when the module or what it needs is missing.
int runModule(const std::string &folder, const char *file, const char *symbol, int argc,
              char **argv)
{
    if (folder.empty())
        return cannotLoad(file, spanish() ? "no se encuentra la carpeta del programa"
                                          : "the program's folder is unknown");
    const std::string path = folder + '/' + file;
    void *module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module)
        return cannotLoad(path, dlerror());
    const auto run = reinterpret_cast<ModuleMain>(dlsym(module, symbol));
    if (!run)
        return cannotLoad(path, dlerror());
    return run(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string folder = executableFolder();
    if (const std::optional<ToolWords::Firing> firing = ToolWords::firingInArgv(argc, argv)) {
        const std::string module = std::string("talvorandix-")
                                   + ToolWords::table[size_t(firing->row)].family + ".so";
        const int status = runModule(folder, module.c_str(), ModuleEntry::toolsMain, argc, argv);
        if (status != ModuleEntry::notATool)
            return status;
    }
    return runModule(folder, TX_WINDOW_MODULE, ModuleEntry::windowMain, argc, argv);
}

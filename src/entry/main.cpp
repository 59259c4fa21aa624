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
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

bool readAt(int fd, void *into, size_t length, off_t offset)
{
    auto *at = static_cast<char *>(into);
    while (length > 0) {
        const ssize_t n = pread(fd, at, length, offset);
        if (n <= 0)
            return false;
        at += n;
        length -= size_t(n);
        offset += n;
    }
    return true;
}

// Why the module at path must not be handed to the loader, or null. The loader maps each
// segment of a shared object where its program header says, and a page past the end of
// a file cut short (an interrupted copy or upgrade) kills the process with SIGBUS at its
// first touch, inside dlopen, with no word said: the header, the program headers and
// every range they name must lie within the file. A FIFO would hold the loader's open
// for good. Anything else (no file, no ELF file, another machine's) the loader refuses
// itself, in its own words. Costs an open, an fstat and two small reads.
const char *damage(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return spanish() ? "no es un archivo normal" : "not a regular file";
    }
    const auto size = static_cast<unsigned long long>(st.st_size);
    auto within = [size](unsigned long long offset, unsigned long long length) {
        return offset <= size && length <= size - offset;
    };
    constexpr unsigned char nativeClass = sizeof(ElfW(Addr)) == 8 ? ELFCLASS64 : ELFCLASS32;
    bool whole = true;
    ElfW(Ehdr) header{};
    if (!readAt(fd, &header, sizeof header, 0)) {
        // Shorter than an ELF header: whole only if it is no ELF file at all.
        whole = size < SELFMAG || !readAt(fd, header.e_ident, SELFMAG, 0)
                || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0;
    } else if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0
               && header.e_ident[EI_CLASS] == nativeClass
               && header.e_phentsize == sizeof(ElfW(Phdr))) {
        const unsigned long long tableSize = static_cast<unsigned long long>(header.e_phnum)
                                             * sizeof(ElfW(Phdr));
        if (!within(header.e_phoff, tableSize)) {
            whole = false;
        } else {
            std::vector<ElfW(Phdr)> table(header.e_phnum);
            whole = readAt(fd, table.data(), tableSize, off_t(header.e_phoff));
            for (const ElfW(Phdr) & segment : table)
                whole = whole && within(segment.p_offset, segment.p_filesz);
        }
    }
    close(fd);
    if (whole)
        return nullptr;
    return spanish() ? "el archivo está incompleto (termina antes que su contenido)"
                     : "the file is incomplete (it ends before its contents)";
}

// Loads a module beside the executable and runs its main function; 127 with a message
// when the module or what it needs is missing or damaged.
int runModule(const std::string &folder, const char *file, const char *symbol, int argc,
              char **argv)
{
    if (folder.empty())
        return cannotLoad(file, spanish() ? "no se encuentra la carpeta del programa"
                                          : "the program's folder is unknown");
    const std::string path = folder + '/' + file;
    if (const char *why = damage(path))
        return cannotLoad(path, why);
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

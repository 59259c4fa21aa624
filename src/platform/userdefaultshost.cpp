/*
 * Records a moved-aside copy in the note that takeNotedAside() reads, and prints other problems to
 * stderr.
 */
#include "platform/userdefaultshost.h"

#include "platform/userdefaultsfile.h"

#include <cstdio>

UserDefaultsHost::~UserDefaultsHost() = default;

void UserDefaultsHost::tell(const Problem &problem)
{
    if (problem.kind == Problem::Kind::movedAside) {
        UserDefaultsFile::noteMovedAside(problem.file, problem.aside);
        return;
    }
    // The qPrintable() buffers last only until this statement ends.
    std::fprintf(stderr, "%s: %s\n", qPrintable(problem.message), qPrintable(problem.details));
}

/*
 * Builds a ToolError from an errno value, with its description.
 */
#include "tools/toolerror.h"

#include "platform/result.h"

ToolError ToolError::posix(int error)
{
    return {QLatin1String(posixDomain), error, errnoDescription(error)};
}

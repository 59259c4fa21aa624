#pragma once

#include "tools/pendingoutput.h"
#include "tools/toolerror.h"

class QPDF;

// Writes a qpdf document into the temporary of out (through a duplicate of its
// descriptor). Errors: the system's write error, or code 3 when qpdf cannot write it.
ToolResult<bool> writeQpdf(QPDF &pdf, PendingOutput &out);

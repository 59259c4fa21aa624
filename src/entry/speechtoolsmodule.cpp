// The transcription tool's module (pocketsphinx).

#include "entry/toolmodule.h"
#include "tools/speechtools.h"

// Answers only `--transcribe`; a command line that fires no tool gets notATool back.
TX_TOOL_MODULE_MAIN
{
    return ToolModule::run(argc, argv,
                           {{QStringLiteral("--transcribe"),
                             ToolDispatch::pathsOnly(&SpeechTools::transcribe)}});
}

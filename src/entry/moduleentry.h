#pragma once

// What the executable and its two modules agree on: the one function each module exports
// and how it answers. Plain C linkage, so that the executable needs nothing of C++ or Qt
// to call it. The modules' file names come from the build (TX_TOOLS_MODULE,
// TX_WINDOW_MODULE), which places them beside the executable.

extern "C" {

// Runs the module on the process's arguments, as they came, and gives the exit status.
using ModuleMain = int (*)(int argc, char **argv);
}

namespace ModuleEntry {

inline constexpr char toolsMain[] = "talvorandix_tools_main";
inline constexpr char windowMain[] = "talvorandix_window_main";

// What the tools module answers for a command line that fires no tool.
inline constexpr int notATool = -1;

} // namespace ModuleEntry

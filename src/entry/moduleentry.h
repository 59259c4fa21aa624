#pragma once

// What the executable and its modules agree on: the one function each module exports and
// how it answers. Plain C linkage, so that the executable needs nothing of Qt to call it.
// The build places the modules beside the executable: the window's is TX_WINDOW_MODULE,
// a tool family's "talvorandix-" + its family (ToolWords) + ".so".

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

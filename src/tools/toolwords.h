#pragma once

// The words of the command-line tool options, the module of each, and the rule that
// decides whether a command line runs a tool. Header-only and free of Qt: the
// executable's entry decides with it which of its modules to load, before any library of
// ours or of Qt is mapped, and `ToolDispatch` decides with the same rule inside the module.

#include <array>
#include <cstring>
#include <optional>

namespace ToolWords {

struct Word {
    const char *word;
    int argumentsNeeded; // 1 or 2
    // The tool family whose module runs it: the module file beside the executable is
    // "talvorandix-" + family + ".so". A family's module maps only its own engines.
    const char *family;
};

// The ten tool options in the order they are tried.
inline constexpr std::array<Word, 10> table{{
    {"--to-pdf", 1, "pdftools"},
    {"--ocr", 1, "ocrtools"},
    {"--remove-bg", 1, "visiontools"},
    {"--ai", 2, "aitools"},
    {"--merge-pdf", 1, "pdftools"},
    {"--pdf-to-png", 1, "pdftools"},
    {"--watermark", 2, "imagetools"},
    {"--filter", 2, "imagetools"},
    {"--contact-sheet", 1, "imagetools"},
    {"--transcribe", 1, "speechtools"},
}};

// The option that fires and where its word stands in the argument vector.
struct Firing {
    int row;
    long long position;
};

// Rows are tried in order, each on the whole vector of `count` arguments (program path
// first): `positionOf(row)` gives the first position holding the row's word, or a negative
// number; the row fires when at least `neededOf(row)` arguments follow that word.
template <typename PositionOf, typename NeededOf>
std::optional<Firing> firing(int rows, long long count, PositionOf positionOf, NeededOf neededOf)
{
    for (int row = 0; row < rows; ++row) {
        const long long k = positionOf(row);
        if (k < 0 || k + neededOf(row) >= count)
            continue;
        return Firing{row, k};
    }
    return std::nullopt;
}

// The rule on the process's own argument bytes. A word is ASCII, so comparing bytes
// decides exactly as comparing the decoded arguments does.
inline std::optional<Firing> firingInArgv(int argc, const char *const *argv)
{
    return firing(
        int(table.size()), argc,
        [&](int row) -> long long {
            for (int i = 0; i < argc; ++i) {
                if (std::strcmp(argv[i], table[size_t(row)].word) == 0)
                    return i;
            }
            return -1;
        },
        [](int row) { return table[size_t(row)].argumentsNeeded; });
}

} // namespace ToolWords

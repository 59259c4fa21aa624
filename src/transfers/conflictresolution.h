#pragma once

// What to do when the destination already holds an item of the same name. An empty
// optional wherever one is taken means: ask the user.
enum class ConflictResolution { keepBoth = 0, replace = 1, skip = 2 };

// `varkun content check`: every content file of a folder read as the game
// reads it (the stats database and the formulas inside it, the fighters, the
// melee assets, the scenarios), and everything found wrong or doubtful, one a
// line: "error: FILE: /JSON/PATH: what" or "warning: FILE: /JSON/PATH: what".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace autoplay {

struct ContentFinding {
    bool error = false;  // false: a warning
    std::string file, path, message;
    std::string Text() const;  // "error: file: path: message"
};

// The findings about `folder`, errors and warnings in the order met.
std::vector<ContentFinding> CheckContent(const std::filesystem::path& folder);

}  // namespace autoplay

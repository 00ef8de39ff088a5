#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace ov::testing
{
/** The entries of a committed list file: its non-empty lines that do not start with '#'. */
inline std::vector<std::string> readListFile (const std::string& path)
{
    std::ifstream in (path);
    std::vector<std::string> entries;
    for (std::string line; std::getline (in, line);)
        if (!line.empty() && line[0] != '#')
            entries.push_back (line);
    return entries;
}
} // namespace ov::testing

#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace ov::testing
{
/** The lines of a committed list file (such as a plug-in's parameter ids), without empty lines
    and lines starting with '#'. Empty when the file cannot be read. */
inline std::vector<std::string> readListFile (const std::string& path)
{
    std::ifstream in (path);
    std::vector<std::string> lines;
    for (std::string line; std::getline (in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back (line);
    return lines;
}
} // namespace ov::testing

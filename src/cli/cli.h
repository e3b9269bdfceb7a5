#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kelo::cli {

// `kelo ARGS...` without the process: argv[0] is the command's name (or
// --help, --version). Help goes to `out` and returns 0. Throws UsageError
// for bad arguments (exit 2) and UserError for bad input (exit 1); a
// command over several files reports each file's failure itself and returns
// 1 when any failed.
int runCommandLine(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

// `kelo --help`: one line per command, ending with a newline.
std::string mainHelp();

}  // namespace kelo::cli

#pragma once

#include "cli/args.h"

#include <ostream>

namespace kelo::cli {

// Each command reads its flags from `args`, writes its result to `out` (text
// lists byte for byte, CR LF included) and returns the exit code. It throws
// UsageError for bad arguments and UserError for bad input.
int runDict(Args& args, std::ostream& out);
int runDump(Args& args, std::ostream& out);
int runInfo(Args& args, std::ostream& out);
int runRender(Args& args, std::ostream& out);
int runStats(Args& args, std::ostream& out);
int runRoiDump(Args& args, std::ostream& out);
int runProfile(Args& args, std::ostream& out);
int runPhantom(Args& args, std::ostream& out);

}  // namespace kelo::cli

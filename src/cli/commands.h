#pragma once

#include "cli/args.h"

#include <ostream>

namespace kelo::cli {

// Each command run in-process over its arguments (without the command's
// name), as `kelo COMMAND ARGS...` runs it: the result to `out` (text lists
// byte for byte, CR LF included), the exit code returned. Throws
// UsageError for bad arguments and UserError for bad input. The *To forms
// write what goes to stderr into `err`.
int runDict(Args& args, std::ostream& out);
int runDump(Args& args, std::ostream& out);
int runInfo(Args& args, std::ostream& out);
int runRender(Args& args, std::ostream& out);
int runStats(Args& args, std::ostream& out);
int runRoiDump(Args& args, std::ostream& out);
int runProfile(Args& args, std::ostream& out);
int runPhantom(Args& args, std::ostream& out);
int runAnonymize(Args& args, std::ostream& out);
int runDrc(Args& args, std::ostream& out);
int runNps1d(Args& args, std::ostream& out);
int runNps2d(Args& args, std::ostream& out);
int runNps1dTo(Args& args, std::ostream& out, std::ostream& err);
int runMtfPsf(Args& args, std::ostream& out);
int runMtfPsfTo(Args& args, std::ostream& out, std::ostream& err);
int runChartMtf(Args& args, std::ostream& out);
int runChartMtfTo(Args& args, std::ostream& out, std::ostream& err);

}  // namespace kelo::cli

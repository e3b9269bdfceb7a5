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
int runAnonymize(Args& args, std::ostream& out);
int runDrc(Args& args, std::ostream& out);
int runNps1d(Args& args, std::ostream& out);
int runNps2d(Args& args, std::ostream& out);
// runNps1d with the segment count written to `err` instead of stderr.
int runNps1dTo(Args& args, std::ostream& out, std::ostream& err);
int runMtfPsf(Args& args, std::ostream& out);
// runMtfPsf with the FWHM line written to `err` instead of stderr.
int runMtfPsfTo(Args& args, std::ostream& out, std::ostream& err);
int runChartMtf(Args& args, std::ostream& out);
// runChartMtf with the corners, angle and messages written to `err` instead of stderr.
int runChartMtfTo(Args& args, std::ostream& out, std::ostream& err);

}  // namespace kelo::cli

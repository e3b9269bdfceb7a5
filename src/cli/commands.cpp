/*
 * Runs each named command in-process. It puts the command's name in front of the remaining
 * arguments and passes the list to runCommandLine. The plain forms send error-stream text to
 * std::cerr, while the *To forms take their own err stream. FileCommand shows its progress line
 * only when err is std::cerr itself, so a *To form never gets one.
 */
#include "cli/commands.h"

#include "cli/cli.h"

#include <iostream>

namespace kelo::cli {

namespace {

int runNamed(const char* name, Args& args, std::ostream& out, std::ostream& err) {
    // The command name goes first, then the arguments in their order. runNamed("stats", {"a.dcm",
    // "--hist"}) passes {"stats", "a.dcm", "--hist"}.
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.items().begin(), args.items().end());
    return runCommandLine(argv, out, err);
}

}  // namespace

int runDict(Args& a, std::ostream& out) { return runNamed("dict", a, out, std::cerr); }
int runDump(Args& a, std::ostream& out) { return runNamed("dump", a, out, std::cerr); }
int runInfo(Args& a, std::ostream& out) { return runNamed("info", a, out, std::cerr); }
int runRender(Args& a, std::ostream& out) { return runNamed("render", a, out, std::cerr); }
int runStats(Args& a, std::ostream& out) { return runNamed("stats", a, out, std::cerr); }
int runRoiDump(Args& a, std::ostream& out) { return runNamed("roi-dump", a, out, std::cerr); }
int runProfile(Args& a, std::ostream& out) { return runNamed("profile", a, out, std::cerr); }
int runPhantom(Args& a, std::ostream& out) { return runNamed("phantom", a, out, std::cerr); }
int runAnonymize(Args& a, std::ostream& out) { return runNamed("anonymize", a, out, std::cerr); }
int runDrc(Args& a, std::ostream& out) { return runNamed("drc", a, out, std::cerr); }
int runNps1d(Args& a, std::ostream& out) { return runNamed("nps1d", a, out, std::cerr); }
int runNps2d(Args& a, std::ostream& out) { return runNamed("nps2d", a, out, std::cerr); }
int runNps1dTo(Args& a, std::ostream& out, std::ostream& err) { return runNamed("nps1d", a, out, err); }
int runMtfPsf(Args& a, std::ostream& out) { return runNamed("mtf-psf", a, out, std::cerr); }
int runMtfPsfTo(Args& a, std::ostream& out, std::ostream& err) { return runNamed("mtf-psf", a, out, err); }
int runChartMtf(Args& a, std::ostream& out) { return runNamed("chart-mtf", a, out, std::cerr); }
int runChartMtfTo(Args& a, std::ostream& out, std::ostream& err) { return runNamed("chart-mtf", a, out, err); }

}  // namespace kelo::cli

#include "cli/args.h"
#include "cli/commands.h"
#include "util/error.h"

#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using Command = std::function<int(kelo::cli::Args&, std::ostream&)>;

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"dict", kelo::cli::runDict},
        {"dump", kelo::cli::runDump},
        {"info", kelo::cli::runInfo},
        {"render", kelo::cli::runRender},
        {"stats", kelo::cli::runStats},
        {"roi-dump", kelo::cli::runRoiDump},
        {"profile", kelo::cli::runProfile},
        {"phantom", kelo::cli::runPhantom},
        {"anonymize", kelo::cli::runAnonymize},
        {"drc", kelo::cli::runDrc},
        {"nps1d", kelo::cli::runNps1d},
        {"nps2d", kelo::cli::runNps2d},
        {"mtf-psf", kelo::cli::runMtfPsf},
        {"chart-mtf", kelo::cli::runChartMtf},
    };
    return table;
}

void printUsage(std::ostream& os) {
    os << "usage: kelo COMMAND [ARGS...]\n"
          "       kelo --version\n"
          "commands:";
    for (const auto& [name, fn] : commands()) os << ' ' << name;
    os << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> rest(argv + 1, argv + argc);
    if (rest.empty()) {
        printUsage(std::cerr);
        return 2;
    }
    if (rest[0] == "--version") {
        std::cout << "kelo " << KELO_VERSION_TEXT << '\n';
        return 0;
    }
    if (rest[0] == "--help" || rest[0] == "-h") {
        printUsage(std::cout);
        return 0;
    }
    const auto it = commands().find(rest[0]);
    if (it == commands().end()) {
        std::cerr << "kelo: unknown command '" << rest[0] << "'\n";
        printUsage(std::cerr);
        return 2;
    }
    kelo::cli::Args args(std::vector<std::string>(rest.begin() + 1, rest.end()));
    try {
        const int code = it->second(args, std::cout);
        std::cout.flush();
        return code;
    } catch (const kelo::cli::UsageError& e) {
        std::cerr << "kelo " << rest[0] << ": " << e.message << '\n';
        return 2;
    } catch (const kelo::UserError& e) {
        std::cerr << "kelo " << rest[0] << ": " << e.what() << '\n';
        return 1;
    }
}

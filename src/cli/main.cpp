#include "cli/cli.h"
#include "cli/args.h"
#include "util/error.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kelo::cli::mainHelp();
        return 2;
    }
    const std::string prefix = "kelo" + (args[0].rfind('-', 0) == 0 ? std::string() : " " + args[0]);
    try {
        const int code = kelo::cli::runCommandLine(args, std::cout, std::cerr);
        std::cout.flush();
        return code;
    } catch (const kelo::cli::UsageError& e) {
        std::cout.flush();
        std::cerr << prefix << ": " << e.message << '\n';
        return 2;
    } catch (const kelo::UserError& e) {
        std::cout.flush();
        std::cerr << prefix << ": " << e.what() << '\n';
        return 1;
    }
}

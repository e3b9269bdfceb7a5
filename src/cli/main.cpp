/*
 * Runs one command line and turns its outcome into an exit code: 2 with the main help when there
 * are no arguments, runCommandLine's own code on success, 2 for a UsageError and 1 for a
 * UserError, each error message going to stderr.
 */
#include "cli/cli.h"
#include "cli/args.h"
#include "util/error.h"

#include <QGuiApplication>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kelo::cli::mainHelp();
        return 2;
    }
    // Plots draw text, which needs Qt's font database and so an application
    // object; the offscreen platform needs no display.
    std::unique_ptr<QGuiApplication> app;
    // An application object is made only when a plot is asked for, on the offscreen platform
    // unless QT_QPA_PLATFORM is already set.
    for (const std::string& a : args)
        if (a == "--plot" || a.rfind("--plot=", 0) == 0) {
            if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
            app = std::make_unique<QGuiApplication>(argc, argv);
            break;
        }
    // For a first argument X that is not an option, messages read "kelo X: ..."; when an option
    // comes first, just "kelo: ...".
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

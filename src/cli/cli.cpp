#include "cli/cli.h"

#include "cli/command.h"

#include <memory>

namespace kelo::cli {

#define KELO_COMMAND(factory) std::unique_ptr<Command> factory();
#include "cli/command_list.h"
#undef KELO_COMMAND

namespace {

// CLI::App can neither be copied nor moved; the commands hold the values
// its options are bound to, so both live together.
struct CommandSet {
    CLI::App app{"KE-LO image-quality measurements without the window.", "kelo"};
    std::vector<std::unique_ptr<Command>> commands;
    bool version = false;

    CommandSet() {
        // Repeating an option keeps its last value, as scripts that append
        // an override expect.
        app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.require_subcommand(1, 1);
        app.set_help_flag("-h,--help", "Print this help and exit");
        app.add_flag("--version", version, "Print the program's version and exit");
        app.footer("kelo COMMAND --help describes a command's options.");
#define KELO_COMMAND(factory) commands.push_back(factory());
#include "cli/command_list.h"
#undef KELO_COMMAND
        for (const auto& c : commands) {
            CLI::App* sub = app.add_subcommand(c->name(), c->summary());
            sub->set_help_flag("-h,--help", "Print this help and exit");
            c->declare(*sub);
        }
    }

    Command* find(const std::string& name) const {
        for (const auto& c : commands)
            if (c->name() == name) return c.get();
        return nullptr;
    }
};

}  // namespace

std::string mainHelp() {
    CommandSet set;
    return set.app.help();
}

int runCommandLine(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    CommandSet set;
    if (argv.empty()) throw UsageError{"missing COMMAND (kelo --help lists them)"};
    if (argv[0] == "--version") {
        out << "kelo " << KELO_VERSION_TEXT << '\n';
        return 0;
    }
    if (argv[0] == "--help" || argv[0] == "-h") {
        out << set.app.help();
        return 0;
    }
    Command* command = set.find(argv[0]);
    if (!command) throw UsageError{"unknown command '" + argv[0] + "' (kelo --help lists them)"};
    // CLI11 takes a vector in reverse order.
    std::vector<std::string> reversed(argv.rbegin(), argv.rend());
    try {
        set.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << set.app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        throw UsageError{e.what()};
    }
    // An option of several values given fewer (cut short by the next
    // option) is a usage error, not a short list.
    for (const CLI::App* sub : set.app.get_subcommands())
        for (const CLI::Option* o : sub->get_options())
            if (o->count() > 0 && o->get_expected_min() > 1 && o->results().size() % std::size_t(o->get_expected_min()) != 0)
                throw UsageError{o->get_name() + ": takes " + std::to_string(o->get_expected_min()) + " values (" +
                                 o->get_type_name() + ")"};
    return command->run(Io{out, err});
}

}  // namespace kelo::cli

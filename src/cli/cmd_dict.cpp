/*
 * The "dict" command turns a tag typed as GGGG,EEEE, with or without parentheses, into two 16-bit
 * hexadecimal numbers, looks up the dictionary's name text for them and prints it ending in CRLF.
 * Text that is not a tag raises UsageError, and a tag the dictionary lacks raises UserError.
 */
#include "cli/command.h"
#include "util/error.h"
#include "viewer/dicom/dictionary.h"

#include <cstdint>
#include <string>

namespace kelo::cli {

namespace {

// Takes 1 to 4 hex digits of either case, so "7FE0" gives 32736; whole only feeds the error text.
std::uint16_t parseHex16(const std::string& s, const std::string& whole) {
    if (s.empty() || s.size() > 4) throw UsageError{"'" + whole + "' is not a tag (GGGG,EEEE)"};
    std::uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else throw UsageError{"'" + whole + "' is not a tag (GGGG,EEEE)"};
        v = v * 16 + d;
    }
    // The four-digit limit keeps v at most 0xFFFF, so the cast drops nothing.
    return static_cast<std::uint16_t>(v);
}

}  // namespace

class DictCommand : public Command {
public:
    std::string name() const override { return "dict"; }
    std::string summary() const override { return "Print the dictionary's name text of a DICOM tag"; }
    void declare(CLI::App& app) override {
        app.add_option("tag", tag_, "The tag as GGGG,EEEE (hexadecimal), with or without parentheses")
            ->required()
            ->type_name("GGGG,EEEE");
    }
    int run(const Io& io) override {
        std::string t = tag_;
        // Only a matching outer pair is stripped; "(0010,0010" keeps its "(" and fails as a
        // non-hex digit.
        if (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
        // A second comma ends up in the element text and is rejected there.
        const auto comma = t.find(',');
        if (comma == std::string::npos) throw UsageError{"'" + tag_ + "' is not a tag (GGGG,EEEE)"};
        const auto group = parseHex16(t.substr(0, comma), tag_);
        const auto element = parseHex16(t.substr(comma + 1), tag_);
        const kelo::dicom::Dictionary dictionary;
        const std::string name = dictionary.nameText(group, element);
        // An empty name text is taken as a tag the dictionary does not hold.
        if (name.empty()) throw UserError("(" + kelo::dicom::tagKey(group, element) + ") is not in the dictionary");
        io.out << name << "\r\n";
        return 0;
    }

private:
    std::string tag_;
};

std::unique_ptr<Command> makeDictCommand() { return std::make_unique<DictCommand>(); }

}  // namespace kelo::cli

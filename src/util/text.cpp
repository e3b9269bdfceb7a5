#include "util/text.h"

namespace kelo {

std::string tsvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) line += '\t';
        line += cells[i];
    }
    line += kCrLf;
    return line;
}

}  // namespace kelo

/*
 * Maps a radio-group index or a command name onto Modality. An index other than 1, 2 or 3 falls
 * back to Normal, while an unrecognised name yields no value for the caller to report.
 */
#include "launch/modality.h"

namespace kelo {

Modality modalityFromIndex(int itemIndex) {
    switch (itemIndex) {
        case 1: return Modality::LinearSystem;
        case 2: return Modality::NonLinearSystem;
        case 3: return Modality::Xconstant;
        default: return Modality::Normal;
    }
}

std::optional<Modality> modalityFromName(std::string_view name) {
    if (name == "normal") return Modality::Normal;
    if (name == "linear") return Modality::LinearSystem;
    if (name == "nonlinear") return Modality::NonLinearSystem;
    if (name == "constant") return Modality::Xconstant;
    return std::nullopt;
}

}  // namespace kelo

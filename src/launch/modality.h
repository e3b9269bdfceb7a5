#pragma once

#include <optional>
#include <string_view>

namespace kelo {

// How the NPS windows normalise a segment's spectrum ("Modality"): items
// "normal", "LinearSystem", "nonLinearSystem", "Xconstant", in this order.
enum class Modality { Normal, LinearSystem, NonLinearSystem, Xconstant };

// The radio group's item index; -1 (none chosen) and anything outside the
// four items count as "normal", as the windows always did.
Modality modalityFromIndex(int itemIndex);

// The names a command takes: "normal", "linear", "nonlinear", "constant";
// std::nullopt for any other text, so the caller words its own message.
std::optional<Modality> modalityFromName(std::string_view name);

// "normal, linear, nonlinear or constant", for that message.
inline constexpr const char* kModalityNames = "normal, linear, nonlinear or constant";

}  // namespace kelo

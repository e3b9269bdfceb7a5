#pragma once

// Where the data element list sits: small under the view, or large over the
// whole window (a double click on the list switches).

namespace kelo::app {

constexpr int kGridSmallTop = 621;
constexpr int kGridSmallHeight = 120;
constexpr int kGridLargeTop = 24;
constexpr int kGridLargeHeight = 673;

}  // namespace kelo::app

#pragma once

// The latest MTF each measurement window has made since the program
// started, for windows that compare methods (the edge window overlays the
// slit and bar-chart MTFs). The window set fills in one source per method,
// reading the measuring window's own result; a reader asks at the moment it
// draws, so it always sees the latest, and never touches another window.

#include <functional>
#include <optional>
#include <vector>

namespace kelo::app {

struct MeasuredMtf {
    double pixelSizeMm = 0;
    std::vector<double> frequency;  // cycles/mm, rising
    std::vector<double> mtf;        // 1 at zero frequency
};

enum class MtfMethod { Slit, BarChart };

class MeasuredMtfs {
public:
    // Nothing until that method has a result.
    using Source = std::function<std::optional<MeasuredMtf>()>;

    void setSource(MtfMethod method, Source source) {
        (method == MtfMethod::Slit ? slit_ : chart_) = std::move(source);
    }

    std::optional<MeasuredMtf> latest(MtfMethod method) const {
        const Source& s = method == MtfMethod::Slit ? slit_ : chart_;
        return s ? s() : std::nullopt;
    }

private:
    Source slit_;
    Source chart_;
};

}  // namespace kelo::app

#pragma once

#include "phantom/chart.h"
#include "phantom/edge.h"
#include "phantom/flat.h"
#include "phantom/phantom_image.h"
#include "phantom/slit.h"

#include <string>
#include <variant>
#include <vector>

namespace kelo::phantom {

// A phantom's truth as text: named values, then tables. The same content
// prints as tab-separated lines (CR LF; a table is its header line followed
// by its rows, after an empty line) or as one JSON object.
struct TruthText {
    using Value = std::variant<double, std::string>;
    struct Field {
        std::string key;
        Value value;
    };
    struct Column {
        std::string label;  // TSV header
        std::string key;    // JSON member name
    };
    struct Table {
        std::string key;    // JSON member name
        std::vector<Column> columns;
        std::vector<std::vector<Value>> rows;
    };
    std::vector<Field> fields;
    std::vector<Table> tables;

    std::string tsv() const;
    std::string json() const;
};

// `image` supplies the clamping counts.
TruthText slitTruthText(const SlitParams& p, const PhantomImage& image);
TruthText flatTruthText(const FlatParams& p, const PhantomImage& image);
TruthText chartTruthText(const ChartParams& p, const ChartTruth& truth, const PhantomImage& image);
// The edge's table runs from 0 to the sampling frequency 1/p in 100 steps.
TruthText edgeTruthText(const EdgeParams& p, const PhantomImage& image);

}  // namespace kelo::phantom

// Placeholder until the generated table lands.
#include "viewer/dicom/dictionary.h"

namespace kelo::dicom {

namespace {
const char* const kTable[] = {
    "(0002,0000)", "Group Length", "グループ長", "UL", "kelo",
    "(0028,0010)", "縦列", "Rows", "US", "kelo",
};
}  // namespace

std::span<const char* const> dictionaryTable() { return kTable; }

}  // namespace kelo::dicom

#pragma once
// A row (or item) of a section of a table or collection view; ordered by
// section, then row.
#include <compare>

namespace ui {

struct IndexPath {
    int section = 0;
    int row = 0;
    static IndexPath forRow(int row, int section) { return IndexPath{section, row}; }
    auto operator<=>(const IndexPath&) const = default;
};

}  // namespace ui

#pragma once
// One batch of updates to a sectioned list (table or collection view) and
// the platform's check of it against the data source's new counts.
// Deletions, reloads and move sources name rows before the batch; insertions
// and move destinations name rows after it. Sections likewise.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/TableView.h"

namespace ui {

struct BatchUpdates {
    std::vector<IndexPath> deletedRows, reloadedRows, insertedRows;
    std::vector<std::pair<IndexPath, IndexPath>> movedRows;
    std::vector<int> deletedSections, reloadedSections, insertedSections;
    std::vector<std::pair<int, int>> movedSections;
    bool empty() const;
};

// Throws std::logic_error ("Invalid update: ...") unless the batch leads
// from rowsBefore (rows per section) to the counts the data source now
// gives: sectionsAfter sections, rowsAfter(s) rows in section s. item is the
// word for a row in messages ("row" or "item").
void checkBatchUpdates(const BatchUpdates& batch, const std::vector<int>& rowsBefore, int sectionsAfter,
                       const std::function<int(int)>& rowsAfter, const std::string& item);

}  // namespace ui

/*
 * Checks that a batch of edits accounts exactly for the change from the old counts to the new
 * ones, and throws at the first contradiction. It works in stages that build on each other: the
 * number of sections, the old and new section places the batch claims, the origin of each new
 * section, the rows named on either side, and last the row count of each surviving section. The
 * sets of claimed places catch duplicates, and the origin table joins the two numberings, so the
 * order of the stages matters.
 */
#include "platform/ui/BatchUpdates.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace ui {

namespace {

// Appended piece by piece: GCC 12's -Wrestrict misreads a literal prepended
// to a temporary string in the optimised build.
std::string pathText(IndexPath ip) {
    std::string text = "(";
    text += std::to_string(ip.section);
    text += ", ";
    text += std::to_string(ip.row);
    text += ")";
    return text;
}

[[noreturn]] void invalid(const std::string& why) { throw std::logic_error("Invalid update: " + why); }

}  // namespace

bool BatchUpdates::empty() const {
    return deletedRows.empty() && reloadedRows.empty() && insertedRows.empty() && movedRows.empty() &&
           deletedSections.empty() && reloadedSections.empty() && insertedSections.empty() && movedSections.empty();
}

void checkBatchUpdates(const BatchUpdates& b, const std::vector<int>& rowsBefore, int sectionsAfter,
                       const std::function<int(int)>& rowsAfter, const std::string& item) {
    const int before = int(rowsBefore.size());
    // Moves and reloads leave the number of sections alone. With 3 before, 1 inserted and 2
    // deleted, the data source must now report 2.
    const int expectedSections = before + int(b.insertedSections.size()) - int(b.deletedSections.size());
    if (sectionsAfter != expectedSections)
        invalid("invalid number of sections (" + std::to_string(sectionsAfter) + " after, " +
                std::to_string(before) + " before, " + std::to_string(b.insertedSections.size()) + " inserted, " +
                std::to_string(b.deletedSections.size()) + " deleted)");

    // Old sections that leave their place, new places that are taken.
    std::set<int> oldTaken, newTaken;
    // Claims an old section for a delete or a move. The range is tested first, then the failed
    // insertion into the set reveals a section that was already claimed.
    auto takeOld = [&](int s, const char* what) {
        if (s < 0 || s >= before) invalid(std::string("attempt to ") + what + " section " + std::to_string(s) +
                                          ", but there are only " + std::to_string(before) + " sections before");
        if (!oldTaken.insert(s).second) invalid("section " + std::to_string(s) + " is changed twice in one batch");
    };
    auto takeNew = [&](int s, const char* what) {
        if (s < 0 || s >= sectionsAfter)
            invalid(std::string("attempt to ") + what + " section " + std::to_string(s) + ", but there are only " +
                    std::to_string(sectionsAfter) + " sections after");
        if (!newTaken.insert(s).second) invalid("section " + std::to_string(s) + " is filled twice in one batch");
    };
    for (int s : b.deletedSections) takeOld(s, "delete");
    for (auto [from, to] : b.movedSections) {
        takeOld(from, "move");
        takeNew(to, "move to");
    }
    for (int s : b.insertedSections) takeNew(s, "insert");
    // Runs after the deletes and moves, when oldTaken is complete. A reloaded section is not added
    // to oldTaken, because it keeps its place in the order and must still be matched to a new
    // section below.
    std::set<int> reloaded;
    for (int s : b.reloadedSections) {
        if (s < 0 || s >= before) invalid("attempt to reload section " + std::to_string(s) + " that does not exist");
        if (oldTaken.count(s)) invalid("section " + std::to_string(s) + " is reloaded and changed in one batch");
        reloaded.insert(s);
    }

    // Where each section after the batch came from (-1: new).
    std::vector<int> oldOf(std::size_t(sectionsAfter), -2);
    for (int s : b.insertedSections) oldOf[std::size_t(s)] = -1;
    for (auto [from, to] : b.movedSections) oldOf[std::size_t(to)] = from;
    // Places still at -2 receive the unclaimed old sections in their old order. With 3 sections, 0
    // deleted and a new one inserted at 2, oldOf becomes {1, 2, -1}. The count check and the
    // rejection of duplicates above ensure that there are as many open places as unclaimed old
    // sections, so next stays below before whenever it is stored.
    int next = 0;
    for (int n = 0; n < sectionsAfter; ++n) {
        if (oldOf[std::size_t(n)] != -2) continue;
        while (next < before && oldTaken.count(next)) ++next;
        oldOf[std::size_t(n)] = next++;
    }

    // The data source is asked once per section, and only after the section edits have proved
    // consistent.
    std::vector<int> counts(static_cast<std::size_t>(sectionsAfter));
    for (int n = 0; n < sectionsAfter; ++n) counts[std::size_t(n)] = rowsAfter(n);

    // Rows named before the batch: each must exist and be named once.
    std::set<IndexPath> oldRows;
    // Deletes, reloads and move sources share one set, so a row that is both deleted and reloaded
    // is refused, as is one deleted twice.
    auto takeOldRow = [&](IndexPath ip, const char* what) {
        if (ip.section < 0 || ip.section >= before || ip.row < 0 || ip.row >= rowsBefore[std::size_t(ip.section)])
            invalid(std::string("attempt to ") + what + " " + item + " " + pathText(ip) + " that does not exist before the update");
        if (!oldRows.insert(ip).second) invalid(item + " " + pathText(ip) + " is named twice before the update");
    };
    std::map<int, int> lostFrom;  // old section -> rows deleted or moved out
    for (auto ip : b.deletedRows) {
        takeOldRow(ip, "delete");
        ++lostFrom[ip.section];
    }
    // A reloaded row stays in its section, so it is claimed but not counted as lost.
    for (auto ip : b.reloadedRows) takeOldRow(ip, "reload");
    for (auto& [from, to] : b.movedRows) {
        takeOldRow(from, "move");
        ++lostFrom[from.section];
    }
    // Rows named after the batch.
    std::set<IndexPath> newRows;
    std::map<int, int> gainedIn;  // new section -> rows inserted or moved in
    // The counterpart for numbering after the batch: inserts and move destinations share newRows,
    // and each raises the gain of the section it lands in.
    auto takeNewRow = [&](IndexPath ip, const char* what) {
        if (ip.section < 0 || ip.section >= sectionsAfter || ip.row < 0 || ip.row >= counts[std::size_t(ip.section)])
            invalid(std::string("attempt to ") + what + " " + item + " " + pathText(ip) + " that does not exist after the update");
        if (!newRows.insert(ip).second) invalid(item + " " + pathText(ip) + " is named twice after the update");
        ++gainedIn[ip.section];
    };
    for (auto ip : b.insertedRows) takeNewRow(ip, "insert");
    for (auto& [from, to] : b.movedRows) takeNewRow(to, "move to");

    for (int n = 0; n < sectionsAfter; ++n) {
        const int o = oldOf[std::size_t(n)];
        if (o < 0 || reloaded.count(o)) continue;  // a new or reloaded section may hold anything
        // Losses are looked up by the old section number and gains by the new one. A section that
        // had 5 rows, lost 2 and gained 1 must now hold 4; a move within the section adds one to
        // both sides and cancels out.
        const int was = rowsBefore[std::size_t(o)];
        const int lost = lostFrom.count(o) ? lostFrom[o] : 0;
        const int gained = gainedIn.count(n) ? gainedIn[n] : 0;
        const int now = counts[std::size_t(n)];
        if (now != was - lost + gained)
            invalid("invalid number of " + item + "s in section " + std::to_string(n) + ": the number after the update (" +
                    std::to_string(now) + ") must equal the number before it (" + std::to_string(was) +
                    "), plus or minus those inserted or deleted (" + std::to_string(gained) + " in, " +
                    std::to_string(lost) + " out)");
    }
    // The loop above never visits a deleted section, as no new section comes from it. Rows named
    // there, including the sources of moves, are therefore caught here.
    for (auto ip : oldRows)
        if (std::find(b.deletedSections.begin(), b.deletedSections.end(), ip.section) != b.deletedSections.end())
            invalid(item + " " + pathText(ip) + " lies in a section deleted in the same update");
}

}  // namespace ui

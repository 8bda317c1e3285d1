/*
 * Picks a page name by the screen's run-time class, so a subclass passed by base reference reports
 * its own.
 */
#include "kit/ViewControllerAnalysis.h"

#include <typeinfo>

#include "kit/XTableViewCellItem.h"

std::string viewNameForAnalysis(const ui::ViewController& screen) {
    if (const auto* named = dynamic_cast<const AnalysisPageNamed*>(&screen)) return named->viewNameForAnalysis();
    return xTypeName(typeid(screen));
}

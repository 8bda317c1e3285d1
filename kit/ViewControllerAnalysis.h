#pragma once
// The page name a screen reports to analytics: its class name, unless the
// screen names its page itself by also deriving from AnalysisPageNamed and
// overriding viewNameForAnalysis (a member of the same name that does not
// override is never asked).
#include <string>

#include "platform/ui/ViewController.h"

class AnalysisPageNamed {
public:
    virtual ~AnalysisPageNamed() = default;
    virtual std::string viewNameForAnalysis() const = 0;
};

std::string viewNameForAnalysis(const ui::ViewController& screen);

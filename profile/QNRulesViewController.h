#pragma once
// The terms of use and privacy policy, read from the bundle
// resource "rules.txt", in a scrolling label.
#include "app/QNRoutes.h"
#include "kit/XViewController.h"

class QNRulesViewController : public QNViewController {
public:
    static constexpr const char* kRoute = routes::kRules;

    bool hasQNNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }

    void viewDidLoad() override;
};

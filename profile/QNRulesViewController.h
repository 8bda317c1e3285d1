#pragma once
// The terms of use and privacy policy ("QN://rules"), read from the bundle
// resource "rules.txt", in a scrolling label.
#include "kit/XViewController.h"

class QNRulesViewController : public QNViewController {
public:
    static constexpr const char* kRoute = "QN://rules";

    bool hasQNNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }

    void viewDidLoad() override;
};

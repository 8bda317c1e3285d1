#pragma once
// The rank screen, presented modally from the home screen. It has no content
// of its own yet: nothing in the app opens it.
#include <memory>

#include "kit/XViewController.h"

class QNRankViewController : public QNViewController {
public:
    static std::shared_ptr<QNRankViewController> create() { return std::make_shared<QNRankViewController>(); }
};

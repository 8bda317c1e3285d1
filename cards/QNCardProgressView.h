#pragma once
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

// Page dots whose indicator image is "refresh". No screen creates one today.
class QNCardProgressView : public ui::View {
public:
    int numberOfPages = 0;
    int currentPage = 0;
    std::shared_ptr<ui::Image> pageImage() const;
};

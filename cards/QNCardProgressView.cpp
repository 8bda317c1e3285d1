/*
 * Supplies the page indicator's image, looked up again on each call.
 */
#include "cards/QNCardProgressView.h"

std::shared_ptr<ui::Image> QNCardProgressView::pageImage() const { return ui::Image::imageNamed("refresh"); }

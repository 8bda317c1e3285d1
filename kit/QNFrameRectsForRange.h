#pragma once
// The rectangles a character range covers in a laid-out text frame, one per
// line it touches, in the frame's upward coordinates: the first line from
// the range's start to the right edge of the frame's rectangle, whole lines
// across the rectangle, the last from the left edge to the range's end.
// Each is made integral (outward); at most capacity rectangles are given.
#include <cstddef>
#include <vector>

#include "platform/ui/TextFrame.h"

std::vector<ui::Rect> QNFrameRectsForRange(const ui::TextFrame& frame, std::size_t location, std::size_t length,
                                           std::size_t capacity);

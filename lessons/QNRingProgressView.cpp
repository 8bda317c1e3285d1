#include "lessons/QNRingProgressView.h"

#include <algorithm>

double QNRingProgressView::fraction() const {
    if (progressTotal <= 0) return 0;
    return std::clamp(double(progressCounter) / double(progressTotal), 0.0, 1.0);
}

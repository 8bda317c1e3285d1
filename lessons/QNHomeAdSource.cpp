/*
 * Keeps one ad source for the whole process, empty until setShared stores one; storing null clears
 * it.
 */
#include "lessons/QNHomeAdSource.h"

namespace {
std::shared_ptr<QNHomeAdSource>& sharedSource() {
    static std::shared_ptr<QNHomeAdSource> source;
    return source;
}
}  // namespace

void QNHomeAdSource::setShared(std::shared_ptr<QNHomeAdSource> source) { sharedSource() = std::move(source); }
std::shared_ptr<QNHomeAdSource> QNHomeAdSource::shared() { return sharedSource(); }

#pragma once
// A diagnostic aid: how many owners share an object right now.
#include <memory>

template <class T>
long qn_retainCount(const std::shared_ptr<T>& object) {
    return object.use_count();
}

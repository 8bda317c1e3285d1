#pragma once
// One object per type, made on first ask: what every instance provider
// keeps. Used on the main thread only.
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

class QNSingletonStore {
public:
    // The one object of type T kept here, made by make on first ask.
    template <class T>
    std::shared_ptr<T> singletonForClass(const std::function<std::shared_ptr<T>()>& make) {
        auto key = std::type_index(typeid(T));
        auto it = objects_.find(key);
        if (it != objects_.end()) return std::static_pointer_cast<T>(it->second);
        auto made = make();
        objects_[key] = made;
        return made;
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

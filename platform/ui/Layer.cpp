/*
 * Keeps a layer's sublayers in order and its animations by key, and settles how each animation
 * ends. Adding one stores it under a fresh serial and, if its total time is finite, schedules
 * finish; removing or replacing it drops the record, so the old timer finds no match and does
 * nothing.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/sys/MainLoop.h"

namespace ui {

// Timers capture a plain this, so they test this flag before touching the layer.
Layer::~Layer() { *alive_ = false; }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    sublayers_.insert(sublayers_.begin() + std::ptrdiff_t(std::min(index, sublayers_.size())), std::move(layer));
}

void Layer::addAnimation(const LayerAnimation& animation, const std::string& key) {
    removeAnimation(key);
    const std::uint64_t serial = ++serial_;
    animations_[key] = Running{animation, serial};
    // A repeat count of 0 still means one run: 0.25 s repeated 3 times lasts 0.75 s, and infinity
    // gets no timer.
    const double total = animation.duration * std::max(1.0, animation.repeatCount);
    if (!std::isfinite(total)) return;
    std::weak_ptr<bool> alive = alive_;
    sys::postAfter(sys::seconds(total), [this, alive, key, serial] {
        if (auto a = alive.lock(); a && *a) finish(key, serial);
    });
}

void Layer::finish(const std::string& key, std::uint64_t serial) {
    auto it = animations_.find(key);
    if (it == animations_.end() || it->second.serial != serial) return;
    // Copied out because the erase destroys the record that holds it.
    auto completion = it->second.animation.completion;
    if (it->second.animation.removedOnCompletion) animations_.erase(it);
    if (completion) completion(true);
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    auto completion = it->second.animation.completion;
    animations_.erase(it);
    if (completion) sys::post([completion] { completion(false); });
}

void Layer::removeAllAnimations() {
    for (const auto& key : animationKeys()) removeAnimation(key);
}

const LayerAnimation* Layer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : animations_) keys.push_back(k);
    return keys;
}

}  // namespace ui

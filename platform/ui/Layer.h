#pragma once
// What a view draws beyond its background: corner rounding, a border, a
// shadow, an image as contents, sublayers, and the animations added to it.
// Animations are recorded, not played: tests read them by key.
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class Canvas;
class Image;

// An animation of one key path of a layer. Values are the key frames (from
// and to for a basic animation). A finite, non-repeating animation finishes
// after its duration on the process clock and then leaves the layer when
// removedOnCompletion; its completion is told whether it finished (false when
// it was removed first).
struct LayerAnimation {
    std::string keyPath;
    std::vector<double> values;
    double duration = 0.25;
    double repeatCount = 0;  // infinity repeats for ever
    bool cumulative = false;
    bool removedOnCompletion = true;
    std::vector<std::string> timingFunctions;
    std::function<void(bool finished)> completion;

    static constexpr double kRepeatForever = std::numeric_limits<double>::infinity();
};

class Layer {
public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    CGFloat cornerRadius = 0;
    bool masksToBounds = false;
    CGFloat borderWidth = 0;
    Color borderColor = Color::black();
    float shadowOpacity = 0;
    Size shadowOffset{0, -3};
    CGFloat shadowRadius = 3;
    Color shadowColor = Color::black();
    std::shared_ptr<Image> contents;
    // A sublayer's place in its parent layer's coordinates; a view's own
    // layer covers the view's bounds whatever this says.
    Rect frame;

    // Sublayers in drawing order, above the owner's own picture (background,
    // contents, image or text) and below a view's subviews. A sublayer draws
    // what it draws of its own, its contents, its sublayers and its border,
    // clipped to its rounded bounds when it masks to them.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer) { sublayers_.push_back(std::move(layer)); }
    // At index 0 the sublayer lies behind all the others.
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    // What a kind of layer draws of its own over its bounds (nothing here).
    virtual void drawInContext(Canvas&, const Rect& /*bounds*/) const {}

    // Adds (or replaces) the animation under key.
    void addAnimation(const LayerAnimation& animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const LayerAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

private:
    struct Running {
        LayerAnimation animation;
        std::uint64_t serial;
    };
    void finish(const std::string& key, std::uint64_t serial);
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::map<std::string, Running> animations_;
    std::uint64_t serial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui

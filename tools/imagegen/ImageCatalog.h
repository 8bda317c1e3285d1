#pragma once
// The app's pictures, drawn rather than painted: every name the screens ask
// the bundle for, its size in points and how it is drawn. The generator
// writes them into the bundle and the tests check the bundle against this
// one list.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Canvas;
class Image;
}  // namespace ui

namespace imagegen {

struct ImageSpec {
    // As a screen asks for it, without ".png"; may hold a subfolder.
    std::string name;
    double width;
    double height;
    std::function<void(ui::Canvas&, double w, double h)> draw;
};

// Every picture of the bundle, sorted by name.
const std::vector<ImageSpec>& catalog();
// The catalogue entry of that name (".png" ignored), or null.
const ImageSpec* findImage(const std::string& name);
// The picture drawn at the scale.
std::shared_ptr<ui::Image> renderImage(const ImageSpec& spec, double scale);
// The bundle file of a picture at scale 2, relative to the images folder.
std::string bundleFileName(const ImageSpec& spec);
// An animated picture: its frames drawn in turn, written as a GIF.
struct AnimationSpec {
    // As a screen asks for it, with its ".gif".
    std::string name;
    double width;
    double height;
    // The colour it is shown over: a GIF pixel is opaque or transparent, so
    // the soft edges are laid on this colour.
    int matte;
    // Each frame's delay in hundredths of a second, one a frame.
    std::vector<int> delays;
    std::function<void(ui::Canvas&, double w, double h, std::size_t frame)> draw;
};

// Every animation of the bundle, sorted by name.
const std::vector<AnimationSpec>& animations();
const AnimationSpec* findAnimation(const std::string& name);
// The frames drawn at the scale.
std::vector<std::shared_ptr<ui::Image>> renderFrames(const AnimationSpec& spec, double scale);
// The GIF of the animation at scale 2, as the bundle holds it.
std::vector<uint8_t> animationGif(const AnimationSpec& spec);
// Its bundle file, relative to the images folder.
std::string bundleFileName(const AnimationSpec& spec);

// Writes every picture and animation below folder; false (with the reason
// in error) on the first file that cannot be written.
bool writeCatalog(const std::string& folder, std::string& error);

}  // namespace imagegen

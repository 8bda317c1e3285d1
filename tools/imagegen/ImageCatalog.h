#pragma once
// The app's pictures, drawn rather than painted: every name the screens ask
// the bundle for, its size in points and how it is drawn. The generator
// writes them into the bundle and the tests check the bundle against this
// one list.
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
// Writes every picture below folder; false (with the reason in error) on the
// first file that cannot be written.
bool writeCatalog(const std::string& folder, std::string& error);

}  // namespace imagegen

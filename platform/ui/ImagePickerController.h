#pragma once
// The system's picture picker: presented by a screen, it answers its
// delegate with the chosen picture (the edited one when editing is allowed)
// or with a cancel. A test (or the learner) answers it through pick() and
// cancel().
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace ui {

class ImagePickerController;

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

struct ImagePickerInfo {
    std::shared_ptr<Image> originalImage;
    std::shared_ptr<Image> editedImage;
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerInfo&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

class ImagePickerController : public ViewController {
public:
    ImagePickerSourceType sourceType = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate;

    // The learner chose a picture / gave up: the delegate is told.
    void pick(const ImagePickerInfo& info);
    void cancel();
};

}  // namespace ui

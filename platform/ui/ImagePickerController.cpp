/*
 * Tells the weakly held delegate of the choice or cancel; keep holds the controller alive should
 * the delegate release it meanwhile.
 */
#include "platform/ui/ImagePickerController.h"

namespace ui {

void ImagePickerController::pick(const ImagePickerInfo& info) {
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace ui

#pragma once
// The reply bar's picture panel: three full-width choices (camera, album,
// cancel) while no picture is chosen, a rounded thumbnail with a delete
// button once one is.
#include <functional>
#include <memory>
#include <vector>

#include "SocialContact/SCObservable.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

class SCImagePickerView : public ui::View {
public:
    enum State : unsigned long long { Choosing = 1, Picked = 2 };
    enum Action : long long { Camera = 0, Album = 1, Cancel = 2 };
    using PickerAction = std::function<void(SCImagePickerView&, long long action)>;

    explicit SCImagePickerView(const ui::Rect& frame = ui::Rect());

    unsigned long long state() const { return state_.value(); }
    // Leaving the picked state drops the picture.
    void setState(unsigned long long state);
    SCObservable<unsigned long long>& stateSignal() { return state_; }
    const std::shared_ptr<ui::Image>& selectedImage() const { return selectedImage_; }
    // The picture the system picker brought.
    void didGetImage(std::shared_ptr<ui::Image> image);

    PickerAction pickerAction;
    std::vector<std::shared_ptr<ui::Button>> buttons;
    std::shared_ptr<ui::ImageView> selectedImageView;
    std::shared_ptr<ui::Button> deleteButton;
    // The two hairlines between the rows.
    std::vector<std::shared_ptr<ui::View>> hairlines;

    void buttonAction(ui::Button& button);
    void deleteButtonAction();
    void layoutButtons();
    void layoutSubviews() override;

private:
    SCObservable<unsigned long long> state_{0};
    std::shared_ptr<ui::Image> selectedImage_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~SCImagePickerView() override { *alive_ = false; }
};

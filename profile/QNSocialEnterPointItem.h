#pragma once
// The home screen's community entry rows: one button per community channel,
// two to a row, and a last "more" button. A tap opens the channel's page, or
// the list of all channels, from the community pages in the app bundle.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/XObject.h"
#include "kit/XTableViewCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

// One button's data; every field is optional in the reply.
class QNSocialEnterPointButtonModel : public XObject {
public:
    std::string id;  // empty for the "more" button
    std::string name, image, description;
    int32_t mainScore = 0, numOfSub = 0;
    bool subscribe = false;

    const XFieldTable& fields() const override;
    // A numeric "id" becomes its decimal text.
    void updateWithDictionary(const nlohmann::json& dictionary) override;
};

class QNSocialEnterPointItem : public XTableViewCellItem {
public:
    static constexpr double kRowHeight = 64;
    std::vector<std::shared_ptr<QNSocialEnterPointButtonModel>> buttonModels;
    std::shared_ptr<QNSocialEnterPointButtonModel> buttonModel1() const;
    std::shared_ptr<QNSocialEnterPointButtonModel> buttonModel2() const;
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return kRowHeight; }
};

class QNSocialEnterPointButton : public ui::Button {
public:
    static constexpr const char* kChannelPage = "dict_resource/doroz/channel_detail.html?id=";
    static constexpr const char* kChannelsPage = "dict_resource/doroz/channels.html";

    QNSocialEnterPointButton();
    // Hidden without a model.
    void setViewModel(std::shared_ptr<QNSocialEnterPointButtonModel> model);
    const std::shared_ptr<QNSocialEnterPointButtonModel>& viewModel() const { return model_; }
    // The bundle page a model opens, relative to the bundle.
    static std::string pageForModel(const QNSocialEnterPointButtonModel& model);
    void buttonAction();
    void layoutSubviews() override;

    std::shared_ptr<ui::ImageView> icon;
    std::shared_ptr<ui::Label> title;

private:
    std::shared_ptr<QNSocialEnterPointButtonModel> model_;
};

class QNSocialEnterPointCell : public XTableViewCell {
public:
    using XTableViewCell::XTableViewCell;
    void init() override;
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    std::shared_ptr<QNSocialEnterPointButton> btn1, btn2;
};

#pragma once
// The achievements ("复习") screen: a menu of every lesson across the top
// and, for the chosen lesson, a grid of its levels' badges: in colour when
// the level is complete, a grey placeholder otherwise, with a "new" mark the
// first time an earned badge is shown. An earned badge opens its level's
// mission list; the share button (shown while the lesson has an earned
// badge) shares the app.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/XCollectionViewController.h"
#include "kit/XViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

class JWDataManager;

class QNAchieveCollectionViewCellItem : public XCollectionViewCellItem {
public:
    std::string name;
    std::string image;  // path of the picture file
    bool isLocked = false, isFinished = false, isNew = false;
    const XCollectionCellClass& cellClass() const override;
    std::shared_ptr<QNAchieveCollectionViewCellItem> applyName(std::string name, std::string image, bool isLocked,
                                                               bool isFinished, bool isNew);
};

class QNAchieveCollectionViewCell : public XCollectionViewCell {
public:
    explicit QNAchieveCollectionViewCell(const ui::Rect& frame = ui::Rect());
    void init() override {}
    void layoutSubviews() override;
    void setCollectionViewCellItem(const std::shared_ptr<XCollectionViewCellItem>& item) override;
    std::shared_ptr<ui::ImageView> imageView, tipView;
    std::shared_ptr<ui::Label> nameLabel;
};

// A row of lesson titles, 100 points each, scrolling sideways; the chosen
// one is green. Reports a chosen item and, on every scroll or choice, the
// chosen index with the row's horizontal offset.
class QNAchieveMenuBar : public ui::ScrollView, public ui::ScrollViewDelegate {
public:
    static constexpr ui::CGFloat kItemWidth = 100;
    explicit QNAchieveMenuBar(const ui::Rect& frame);
    void setTitles(std::vector<std::string> titles);
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    void scrollViewDidScroll(ui::ScrollView&) override;

    std::function<void(int)> didSelectItem;
    std::function<void(int index, ui::CGFloat offset)> didScroll;

private:
    void refreshColours();
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    int selected_ = 0;
};

class QNAchieveViewController : public XCollectionViewController {
public:
    static constexpr const char* kRoute = routes::kAchieve;
    static constexpr const char* kTitle = "复习";
    static constexpr const char* kNewArrayKey = "newArray";
    static constexpr const char* kPlaceholderFile = "honor-default.png";
    static constexpr const char* kNoLevelText = "备课中 请期待";

    QNAchieveViewController();
    // The route's "initWithLessonId:" with the lesson id.
    void initWith(const std::string& initializer, const std::string& lessonId);
    void initWithLessonId(const std::string& lessonId);

    bool hasQNNavigationBar() const override { return true; }
    bool hideNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }

    void loadData();
    void viewDidLoad() override;
    std::vector<std::shared_ptr<QNAchieveCollectionViewCellItem>> generateCollectionData();
    // Menu item i chosen.
    void menuBarDidSelectItem(int index);
    void share();
    void close();

    int collectionViewNumberOfItemsInSection(ui::CollectionView&, int) override { return int(items.size()); }
    std::shared_ptr<XCollectionViewCellItem> objectForCollectionView(ui::CollectionView&, ui::IndexPath ip) override;

    std::shared_ptr<JWDataManager> dataManager;
    std::vector<std::string> courses;
    std::vector<nlohmann::json> honorsArr;
    nlohmann::json newArr = nlohmann::json::array();
    std::string lorixResources;
    bool hideShareButton = true;
    ui::Size winsize;
    std::shared_ptr<ui::Button> shareBtn, cancelBtn;
    std::shared_ptr<ui::View> noLevelView, menuBarUnderLine;
    std::shared_ptr<QNAchieveMenuBar> menuBar;
    int fromLesson = 0, flag = 0;
    long curPage = 0;
    std::vector<std::shared_ptr<QNAchieveCollectionViewCellItem>> items;

private:
    // Whether a listed id names the level: its own id, or a mission id of
    // that level as older lists hold.
    static bool namesLevel(const nlohmann::json& listed, const std::string& levelId);
};

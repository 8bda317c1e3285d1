#pragma once
// The cache cleaning screen: the device's storage and
// free space, every level holding downloaded data with its size, ticks one
// by one or all at once, and deletion of the ticked levels after a
// confirmation, with a progress box paced one level a second.
#include <memory>
#include <string>
#include <vector>

#include "app/QNRoutes.h"
#include "kit/XTableViewCell.h"
#include "kit/XTableViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "profile/QNCachLevelCellItem.h"

class QNCachStorageCellItem : public XTableViewCellItem {
public:
    std::string title, keyWord;
    std::shared_ptr<QNCachStorageCellItem> applyTitle(std::string title, std::string keyWord);
    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 20; }
};

class QNCachStorageBasicCell : public XTableViewCell {
public:
    explicit QNCachStorageBasicCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                    std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    std::shared_ptr<ui::Label> titleLabel;
};

class QNCachLevelBasicCell : public XTableGroupStyleCell {
public:
    explicit QNCachLevelBasicCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                  std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;
    std::shared_ptr<ui::Label> titleLabel, sizeLabel;
    std::shared_ptr<ui::ImageView> checkBoxView;
    std::shared_ptr<ui::Image> emptyImage, selectedImage;
};

// A bar filling from the left with the progress.
class QNCachProgressBar : public ui::View {
public:
    explicit QNCachProgressBar(const ui::Rect& frame);
    float progress() const { return progress_; }
    void setProgress(float progress, bool animated);
    void layoutSubviews() override;
    std::shared_ptr<ui::View> fill;

private:
    float progress_ = 0;
};

class QNCathClearViewController : public QNListTableViewController {
public:
    static constexpr const char* kRoute = routes::kCacheManage;
    static constexpr const char* kTitle = "清理缓存";
    static constexpr const char* kScanning = "扫描中...";
    static constexpr const char* kSelectAll = "全选";
    static constexpr const char* kClear = "清理";
    static constexpr const char* kConfirmQuestion = "清理缓存后需重新下载数据，确定清理？";
    static constexpr const char* kDeleting = "缓存清理中";
    static constexpr double kSecondsPerLevel = 1.0;

    bool hideNavigationBar() const override { return true; }
    void viewDidLoad() override;
    std::vector<XTableSection> generateTableData();
    void didSelectObject(const std::shared_ptr<XTableViewCellItem>& item, const std::shared_ptr<ui::TableView>& table,
                         std::optional<ui::IndexPath> index) override;
    void selectAllItmes();
    void updateCleanBtn();
    void confirmClear();
    void cancelClear();
    void clearLevelsCach();
    void popBack();
    static std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);

    // The ticked total in MiB.
    float tickedTotal() const;
    // Whether the start-up scan has finished.
    bool isScanned() const { return !hudLoading; }
    // Whether a deletion is running.
    bool isDeleting() const { return deleting_; }

    std::shared_ptr<ui::View> navBar;
    std::vector<std::shared_ptr<QNCachLevelCellItem>> levelCachArr;
    std::shared_ptr<ui::Button> selectAllBtn, clearBtn, clearConfirmNoBtn, clearConfirmYesBtn;
    std::shared_ptr<ui::View> clearConfirmCon, DeleteViewCon;
    std::shared_ptr<ui::Label> clearConfirmTitle, clearConfirmSubTitle, deleteLabel;
    std::shared_ptr<QNCachProgressBar> deleteProgress;
    std::shared_ptr<ui::ProgressHUD> hudLoading;
    std::shared_ptr<ui::Window> win;

private:
    void setupNavigationBar();
    void setupDeleteWin();
    void setupClearConfirmWin();
    std::shared_ptr<ui::Window> makeOverlayWindow();
    // The scan's result on screen; the buttons go when no level is left.
    void applyScan(std::vector<XTableSection> sections);
    void finishDeletion(const std::vector<ui::IndexPath>& removed);
    bool deleting_ = false;
};

#pragma once
// The help guide: three pictures paged sideways, a page
// indicator and a "返回" button that closes the guide.
#include <memory>
#include <vector>

#include "app/QNRoutes.h"
#include "kit/XViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"

class QNHelpViewController : public QNViewController, public ui::ScrollViewDelegate {
public:
    static constexpr const char* kRoute = routes::kHelp;
    static constexpr int kPages = 3;
    static constexpr const char* kBackTitle = "返回";

    void viewDidLoad() override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void quiteOut();

    std::shared_ptr<ui::ScrollView> guideScrollView;
    std::shared_ptr<ui::PageControl> guideControl;
    std::vector<ui::Color> guideBgColorArr;
    std::shared_ptr<ui::Button> backBtn;

private:
    ui::CGFloat width_ = 0, height_ = 0;
};

#pragma once
// The learner's own page: portrait and nickname, the star total, progress
// through the current lesson towards the next, this week's check-in strip,
// and rows to the course path, the feedback chat and the satisfaction
// survey; its bar holds the settings button and the message button with the
// unread count.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "SocialContact/SCObservable.h"
#include "app/QNRoutes.h"
#include "kit/ViewControllerAnalysis.h"
#include "kit/XViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

class QNPersonViewController : public QNViewController, public AnalysisPageNamed {
public:
    static constexpr const char* kRoute = routes::kProfile;
    static constexpr const char* kPageName = "QNPersonViewController";
    static constexpr std::array<const char*, 7> kDayNames = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

    ~QNPersonViewController() override;
    bool hasQNNavigationBar() const override { return true; }
    bool hideNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }
    bool enableDragBack() const override { return true; }
    std::string viewNameForAnalysis() const override { return "ProfileView"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void presentViewController(const std::shared_ptr<ui::ViewController>& vc, bool animated,
                               std::function<void()> completion = {}) override;

    void generateData();
    void addDailyCheck();
    void addDayView(ui::Point origin, const std::string& day, long long state, ui::View& parent);
    // The unread community messages: the badge shows the count ("99+" from
    // 100 on) and hides for 0.
    void setMessageCount(long long count);

    void stepPage();
    void feedPage();
    void mydPage();
    void setPage();
    void messagePage();

    std::shared_ptr<ui::ScrollView> scrollView;
    std::shared_ptr<ui::View> personInfo, daysView, levelTrack, level, dotBadge;
    double levelValue = 0;  // the lesson bar's fill, 0 to 1
    // toCircle: the next lesson's number, or the trophy after the last lesson.
    std::shared_ptr<ui::ImageView> headerImg, starImg, labelStarImg, toCircle;
    std::shared_ptr<ui::Label> nickName, levelLabel, starLabel, fromLabel, toLabel, fromTitle, toTitle, dotNumberLabel;
    std::shared_ptr<ui::TextField> status;
    std::shared_ptr<ui::Button> stepBtn, feedBtn, mydBtn, setBtn, messageButton;
    std::shared_ptr<ui::View> redPoint;
    ui::Size winsize;

private:
    void setupNavigationBar();
    std::shared_ptr<ui::Button> makeRow(double top, const char* title, const char* icon, double iconTop);
    void flashRow(const std::shared_ptr<ui::Button>& row, const std::string& route);
    int dotObserver_ = 0;
    SCObservable<int>::Subscription messageCount_;
};

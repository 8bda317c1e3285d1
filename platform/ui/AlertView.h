#pragma once
// Alerts and action sheets. Showing one records it; a test (or the user)
// answers it by button index, which dismisses it and tells its handler.
// Button 0 is the cancel button when there is one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    enum class Kind { Alert, ActionSheet };
    AlertView(std::string title, std::string message, std::string cancelButton,
              std::vector<std::string> otherButtons, Kind kind = Kind::Alert);

    std::string title, message;
    std::vector<std::string> buttons;
    int cancelButtonIndex = -1;
    int tag = 0;
    Kind kind;
    std::function<void(AlertView&, int buttonIndex)> onClick;

    void show();
    bool isVisible() const;
    // Dismisses the alert and runs onClick with the index.
    void clickButton(int index);

    // Alerts shown and not yet answered, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    static void resetForTesting();
};

}  // namespace ui

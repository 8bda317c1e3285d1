#include "profile/QNRulesViewController.h"

#include "kit/QNAttributedLabel.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/ui/ScrollView.h"
#include "profile/QNAboutViewController.h"

void QNRulesViewController::viewDidLoad() {
    setTitle(QNAboutViewController::kRulesTitle);
    QNViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(ui::Color::white());
    const std::string path = sys::Bundle::main().pathForResource("rules", "txt");
    const std::string text = path.empty() ? std::string() : sys::readFile(path).value_or("");

    const ui::Font font = ui::Font::systemFont(14);
    auto label = QNAttributedLabel::create();
    label->setBackgroundColor(std::nullopt);
    label->setFont(font);
    label->setTextColor(ui::Color::black());
    label->setNumberOfLines(0);
    label->setPlainText(text);
    label->setLineSpacing(0.1 * font.lineHeight());

    const ui::Rect b = root->bounds();
    const double bar = qnNavigationBarHeight();
    auto scroll = std::make_shared<ui::ScrollView>(
        ui::Rect(b.origin.x, b.origin.y + bar, b.size.width, b.size.height - bar));
    root->addSubview(scroll);
    const ui::Size fit = label->sizeThatFits(ui::Size{b.size.width - 16, 1e9});
    label->setFrame(ui::Rect(8, 8, fit.width, fit.height));
    scroll->addSubview(label);
    scroll->setContentSize(ui::Size{scroll->bounds().size.width, fit.height + 16});
}

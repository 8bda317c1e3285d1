/*
 * Shows a bundled text file in a scrolling label and turns the web addresses in it into underlined
 * links. The text is loaded and styled first, then marked, then measured, because the label's
 * final size sets the height of the scrolling content.
 */
#include "profile/QNRulesViewController.h"

#include <regex>

#include "kit/QNAttributedLabel.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextFrame.h"
#include "platform/ui/TextUnits.h"
#include "profile/QNAboutViewController.h"

namespace {

// Web addresses in the terms are found and shown as links (underlined), with
// the label's own handling of a pressed link.
void markWebLinks(QNAttributedLabel& label) {
    static const auto& address = *new std::regex(R"((https?://|www\.)[A-Za-z0-9\-._~:/?#@!$&'*+,;=%]+)");
    const std::string text = label.text();
    ui::AttributedString marked = label.attributedText();
    bool any = false;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), address); it != std::sregex_iterator(); ++it) {
        // Match positions count bytes, while attribute ranges use the units of textLength, so the
        // start is the measured length of the text before the match.
        const ui::TextRange range{ui::textLength(text.substr(0, size_t(it->position()))), ui::textLength(it->str())};
        marked.addAttribute(XLabel::kLinkAttributeName, XLabel::Link(std::make_shared<std::string>(it->str())), range);
        marked.addAttribute(ui::kUnderlineStyleAttributeName, ui::UnderlineStyle::Single, range);
        any = true;
    }
    if (any) label.setAttributedText(std::move(marked));
}

}  // namespace

void QNRulesViewController::viewDidLoad() {
    setTitle(QNAboutViewController::kRulesTitle);
    QNViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(ui::Color::white());
    const std::string path = sys::Bundle::main().pathForResource("rules", "txt");
    // A missing or unreadable resource gives an empty text and a blank page, not a failure.
    const std::string text = path.empty() ? std::string() : sys::readFile(path).value_or("");

    const ui::Font font = ui::Font::systemFont(14);
    auto label = QNAttributedLabel::create();
    label->setBackgroundColor(std::nullopt);
    label->setFont(font);
    label->setTextColor(ui::Color::black());
    label->setNumberOfLines(0);
    label->setPlainText(text);
    label->setLineSpacing(0.1 * font.lineHeight());
    // Has to follow setPlainText, since it searches the text the label already holds.
    markWebLinks(*label);

    const ui::Rect b = root->bounds();
    const double bar = qnNavigationBarHeight();
    auto scroll = std::make_shared<ui::ScrollView>(
        ui::Rect(b.origin.x, b.origin.y + bar, b.size.width, b.size.height - bar));
    root->addSubview(scroll);
    // Eight points are kept free on each side, so a width of 320 leaves 304 for the text; the
    // height is practically unlimited.
    const ui::Size fit = label->sizeThatFits(ui::Size{b.size.width - 16, 1e9});
    label->setFrame(ui::Rect(8, 8, fit.width, fit.height));
    scroll->addSubview(label);
    // The extra 16 repeats the margin above and below: a text 1000 high scrolls over 1016.
    scroll->setContentSize(ui::Size{scroll->bounds().size.width, fit.height + 16});
}

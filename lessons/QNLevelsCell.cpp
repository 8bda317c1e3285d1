/*
 * Draws one level's card from a JSON row in a single pass at construction: generateTagtext lays
 * out the tags, the title and, when the row has a total, the progress ring with its text line. The
 * row is kept in info_, and empty tags are left out. Nothing is refreshed later, so a changed row
 * needs a new card. The ring's colour and the icon of an unlocked level are picked at random each
 * time.
 */
#include "lessons/QNLevelsCell.h"

#include <map>

#include "kit/ColorHelper.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "lessons/QNPassCellItem.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/Random.h"

namespace {

constexpr int kPalette[] = {0xD2D85E, palette::kTagOrange, 0xF97F6B, 0x86E6CA, 0x7DD150, palette::kTagTeal};
constexpr const char* kUnlockedIcons[] = {"ring-bike.png", "ring-sign.png"};

std::shared_ptr<ui::Label> smallLabel(const ui::Rect& frame, const std::string& t) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setText(t);
    l->setFont(XSystemFont(12));
    l->setTextColor(XColorWithHex(palette::kBodyText));
    l->setBackgroundColor(ui::Color::clear());
    return l;
}

// Keeps empty parts: "a,,b" gives three, and an empty string gives one empty part, so the result
// has at least one entry.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

}  // namespace

std::optional<ui::Color> QNLevelsCell::tagColor(const std::string& tag) {
    // Allocated once and not freed, so the table stays usable while other statics are being
    // destroyed.
    static const auto& colours = *new std::map<std::string, int>{
        {"EASY", 0xC7C7C7},
        {"MEDIUM", 0x816BBB},
        {"HARD", 0xA08DCB},
        {"A1", palette::kTagTeal},
        {"A2", palette::kTagOrange},
        {"A3", palette::kTagTeal},
        {"B1", palette::kTagOrange},
        {"B2", palette::kTagOrange},
        {"B3", palette::kTagTeal},
        {"NEW", 0x7DD150},
        {"HOT", palette::kCommentBlue}};
    const auto it = colours.find(tag);
    if (it == colours.end()) return std::nullopt;
    return XColorWithHex(it->second);
}

// For "A1:3" the split gives kv = {A1, 3} and the text 需要学完3个A1: the count stands second in the
// input but first in the text. An empty input leaves the opening words alone.
std::string QNLevelsCell::getDependonData(const std::string& dependOn) {
    std::string out = "需要学完";
    for (const auto& pair : split(dependOn, ',')) {
        const auto kv = split(pair, ':');
        // A pair without a count adds nothing rather than a broken phrase.
        if (kv.size() < 2) continue;
        out += kv[1] + "个" + kv[0];
    }
    return out;
}

QNLevelsCell::QNLevelsCell(const nlohmann::json& cellInfo)
    : ui::View(ui::Rect(0, 0, 300, 80)), info_(cellInfo.is_object() ? cellInfo : nlohmann::json::object()) {
    setBackgroundColor(ui::Color::white());
    layer().cornerRadius = 4;
    addSubview(generateTagtext());
}

std::shared_ptr<ui::View> QNLevelsCell::generateTagtext() {
    auto container = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 80));
    container->setBackgroundColor(ui::Color::clear());
    // Counts the tags shown, not the keys tried. Each takes 76 points, so with an empty lockTag
    // the difficulty moves to x 12 and the next tag to 88.
    int i = 0;
    for (const char* key : {"lockTag", "difficulty", "run"}) {
        const std::string tag = sys::keyText(info_, key).value_or("");
        if (tag.empty()) continue;
        auto dot = std::make_shared<ui::View>(ui::Rect(12 + 76 * i, 12, 12, 12));
        dot->layer().cornerRadius = 6;
        dot->setBackgroundColor(tagColor(tag));
        auto label = smallLabel(ui::Rect(32 + 76 * i, 10, 60, 16), tag);
        container->addSubview(dot);
        container->addSubview(label);
        tagDots.push_back(dot);
        tagLabels.push_back(label);
        ++i;
    }
    titleLabel = std::make_shared<ui::Label>(ui::Rect(12, 25, 200, 40));
    titleLabel->setText(sys::keyText(info_, "titleChs").value_or(""));
    container->addSubview(titleLabel);

    // A row without a total gets no ring and no text line, so iconView, lineLabel and progressView
    // stay null.
    if (info_.contains("total")) {
        auto ring = std::make_shared<ui::View>(ui::Rect(218, 5, 70, 70));
        ring->layer().cornerRadius = 35;
        ring->setBackgroundColor(XColorWithHex(kPalette[sys::randomUniform(std::size(kPalette))]));
        std::string icon, line;
        bool hasLine = true;
        const std::string dependOn = sys::keyText(info_, "dependOn").value_or("");
        // Three cases: a non-zero lockStatus shows the count, 3/8 for 3 finished of 8; zero with a
        // dependOn shows the lock and what must be finished first; zero without one shows neither
        // icon nor line.
        if (passRowInteger(info_, "lockStatus") != 0) {
            icon = kUnlockedIcons[sys::randomUniform(std::size(kUnlockedIcons))];
            line = std::to_string(passRowInteger(info_, "finished")) + "/" + std::to_string(passRowInteger(info_, "total"));
        } else if (dependOn.empty()) {
            hasLine = false;
        } else {
            icon = "ring-lock.png";
            line = getDependonData(dependOn);
        }
        if (hasLine) {
            lineLabel = smallLabel(ui::Rect(12, 58, 300, 20), line);
            container->addSubview(lineLabel);
        }
        iconView = std::make_shared<ui::ImageView>(ui::Rect(10, 10, 50, 50));
        if (!icon.empty()) iconView->setImage(ui::Image::imageNamed(icon));
        ring->addSubview(iconView);
        // The insets centre both views in the 70-point ring: 2.5 + 65 + 2.5 here, 10 + 50 + 10 for
        // the icon.
        progressView = std::make_shared<QNRingProgressView>(ui::Rect(2.5, 2.5, 65, 65));
        progressView->progressTotal = passRowInteger(info_, "total");
        progressView->progressCounter = passRowInteger(info_, "finished");
        progressView->theme.completedColor = ui::Color::white();
        progressView->theme.incompletedColor = ui::Color::rgba(0, 0, 0, 0.4);
        progressView->theme.thickness = 9;
        ring->addSubview(progressView);
        container->addSubview(ring);
        ringProgress_ = ring;
    }
    return container;
}

#pragma once
// What the learner reads when a level's badge is earned: the badge popover
// says it, and so does the plain notice shown where no badge popover is
// installed.
namespace levelbadge {
inline constexpr const char* kCongratulation = "恭喜";
inline constexpr const char* kEarned = "获得本课徽章";
inline constexpr const char* kClaim = "领取";
}  // namespace levelbadge

#pragma once
// Mail domains that more than one list of address completions offers (the
// service's own and common ones of other providers), named once.
namespace maildomains {

inline constexpr const char* kHalvern = "halvern.com";
inline constexpr const char* kHalvernNet = "halvern.net";
inline constexpr const char* kHalvernCn = "halvern.cn";
inline constexpr const char* kOtherCom = "example.com";
inline constexpr const char* kOtherNet = "example.net";

}  // namespace maildomains

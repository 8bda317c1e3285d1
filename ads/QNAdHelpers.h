#pragma once
// Small stateless helpers the ad kit's classes share: the key window, the
// screen scale, a SHA-1 digest for cache file names, the on-screen tests of
// an ad's view, the view-to-ad link and URL query/scheme helpers.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sys/Url.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

class QNNativeAd;

std::shared_ptr<ui::Window> QNApplicationKeyWindow();
double QNMainScreenScale();
// 40 lower-case hex digits of the SHA-1 of the text's UTF-8 bytes.
std::string QNHexSHA1OfString(std::string_view text);

bool QNViewIsShowing(const ui::View& view);
bool QNViewHasHiddenSuperview(const ui::View& view);
// The first window among the view's ancestors (the view itself not counted).
std::shared_ptr<ui::Window> QNEnclosingWindowOfView(const ui::View& view);
bool QNViewOverlapsWindow(const ui::View& view);
// True when at least fraction of the view's area lies inside its window.
bool QNViewOverlapsWindowByFraction(const ui::View& view, double fraction);

// View-to-ad link. The link never owns the ad: it answers null once the ad
// is gone, and a link left by a freed view is never seen by a new view that
// happens to reuse its address.
void qn_setNativeAd(const ui::View& view, const std::shared_ptr<QNNativeAd>& ad);
std::shared_ptr<QNNativeAd> qn_nativeAd(const ui::View& view);
void qn_removeNativeAd(const ui::View& view);

// The query split at "&" then "="; values percent-decoded (a "+" stays a
// plus); a later key replaces an earlier one; pieces without "=" skipped. A
// value whose escapes do not decode is kept as written.
std::map<std::string, std::string> qn_queryAsDictionary(const sys::Url& url);
bool qn_hasTelephoneScheme(const sys::Url& url);
bool qn_hasTelephonePromptScheme(const sys::Url& url);
bool qn_isSafeForLoadingWithoutUserAction(const sys::Url& url);

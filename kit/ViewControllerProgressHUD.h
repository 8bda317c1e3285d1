#pragma once
// The loading overlay and short text hints of every screen, shown on the
// screen's own view.
#include <string>

#include "platform/ui/ViewController.h"

// Shows the text as a text-only hint that hides itself after delay seconds;
// an empty text hides every overlay of the view instead.
void showHint(ui::ViewController& vc, const std::string& text, double delay);
// A spinner with the text as title (none for showLoading).
void showLoadingAnimated(ui::ViewController& vc, const std::string& text, bool animated);
void showLoading(ui::ViewController& vc, bool animated);
void hideLoading(ui::ViewController& vc, bool animated);

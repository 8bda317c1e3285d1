#pragma once
// Opening a screen by its URL string through the global navigator. Each
// answers the screen opened, or null when no route matches.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/ViewController.h"

std::shared_ptr<ui::ViewController> openWithQueryAnimated(const std::string& url, const nlohmann::json& query,
                                                          bool animated);
std::shared_ptr<ui::ViewController> openWithQuery(const std::string& url, const nlohmann::json& query);
std::shared_ptr<ui::ViewController> openURL(const std::string& url);

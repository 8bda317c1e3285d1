#pragma once
// The app's route table: every screen a URL opens, with how it is shown
// (pushed or presented in a new stack) and how it is made (from the query,
// or by an initializer given the path part after the host).
#include <optional>
#include <string>

#include "platform/ui/Navigator.h"

// Registers the table on the map (the launch does, once). A route that
// takes a path part names it for what it is, so the patterns read as a
// person writes the routes: "(lesson)" a lesson's number, "(level)" a
// level's id, "(mission)" a mission's id, "(first)" 1 for the course path
// shown the first time, else 0.
void registerRoutes(ui::URLMap& map);

// The course content a URL names by its route's path part: "lesson",
// "level" or "mission", the id as the URL has it and the id of its row in
// the learner's lesson database, and the route before its path part as it
// is registered ("QN://pronouncing/"). Nothing for a URL the map does not
// match or whose route names no course content.
struct RouteTarget {
    std::string kind;
    std::string id;
    std::string rowId;
    std::string route;
};
std::optional<RouteTarget> routeTarget(const ui::URLMap& map, const std::string& url);

// Why a mission route would open a screen with nothing to play: the
// learner's course makes the mission it names one the other mission route
// plays, or no mission at all (a level's row). Nothing for a route that
// fits, or that names no mission.
std::optional<std::string> missionRouteMismatch(const RouteTarget& target, const std::string& url);

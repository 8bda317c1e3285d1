#pragma once
// The app's route table: every screen a URL opens, with how it is shown
// (pushed or presented in a new stack) and how it is made (from the query,
// or by an initializer given the path part after the host).
#include "platform/ui/Navigator.h"

// Registers the table on the map (the launch does, once).
void registerRoutes(ui::URLMap& map);

/* The widget plug-in's C entry points, as the Today host calls them. The host
   loads the plug-in, asks for its principal class, makes one widget of the
   size it has room for and drives it: update requests, taps, and the height
   the widget asks for. */
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SunFallWidget SunFallWidget;

/* "TodayViewController". */
const char* sunfall_extension_principal_class(void);
/* Loads the widget's view at that size and lays it out; NULL on failure. */
SunFallWidget* sunfall_extension_create(double width, double height);
/* The host's update request; answers 0 (new data), 1 (no data) or 2 (failed). */
int sunfall_extension_update(SunFallWidget* widget);
/* The height the widget asks for. */
double sunfall_extension_preferred_height(const SunFallWidget* widget);
/* A tap on the widget. Copies the URL it asked to open into url (cut to
   capacity, always terminated) and answers its full length, or -1 when the
   tap opened nothing. */
int sunfall_extension_tap(SunFallWidget* widget, char* url, size_t capacity);
void sunfall_extension_destroy(SunFallWidget* widget);

#ifdef __cplusplus
}
#endif

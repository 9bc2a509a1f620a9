// The two Linux display systems' records of a window's flips (present_x11.cpp,
// presentation_wayland.cpp), behind presentationClockStart (display_system.h).
#ifndef PLATFORM_POSIX_PRESENTATION_CLOCK_H
#define PLATFORM_POSIX_PRESENTATION_CLOCK_H

#include <stdint.h>

struct _XDisplay;
struct wl_display;
struct wl_surface;

bool presentX11Start(_XDisplay *display, unsigned long window, double periodNs);
void presentX11BeforeFlip(uint64_t frame);
void presentX11Stop();

bool waylandFeedbackStart(wl_display *display, wl_surface *surface, double periodNs);
void waylandFeedbackBeforeFlip(uint64_t frame);
void waylandFeedbackStop();

#endif

#pragma once
// Tool windows beside the main window's picture rather than over it: the
// window-side half of core/common/window_place.h.

#include <wx/gdicmn.h>

#include "core/common/window_place.h"

class wxWindow;

ScreenBox BoxOf(const wxRect& rect);

// The work area (the screen less its panels) of the screen the window is on.
ScreenBox ScreenAreaOf(const wxWindow* window);

// Moves a window that has its size beside the picture (screen coordinates).
void PlaceBesidePicture(wxWindow* window, const wxRect& picture);

// Moves a window whose size changed back onto its screen's work area.
void KeepOnScreen(wxWindow* window);

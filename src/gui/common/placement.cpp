/*
 * Converts wx rectangles to ScreenBox values and moves windows to the positions the window_place
 * functions compute. It uses the work area of the display a window is on, or of display 0 when
 * there is no window or the window lies on no display.
 */
#include "gui/common/placement.h"

#include <wx/display.h>
#include <wx/window.h>

ScreenBox BoxOf(const wxRect& rect) { return ScreenBox{rect.x, rect.y, rect.width, rect.height}; }

ScreenBox ScreenAreaOf(const wxWindow* window) {
  const int display = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
  return BoxOf(wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea());
}

void PlaceBesidePicture(wxWindow* window, const wxRect& picture) {
  // A window not shown yet lies on no screen: its parent's tells.
  const wxWindow* shown = window->IsShown() || !window->GetParent() ? window : window->GetParent();
  const wxSize size = window->GetSize();
  const ScreenBox at = PlaceBesidePicture(ScreenAreaOf(shown), BoxOf(picture), size.x, size.y);
  window->Move(at.x, at.y);
}

void KeepOnScreen(wxWindow* window) {
  const ScreenBox at = KeptOnArea(ScreenAreaOf(window), BoxOf(window->GetScreenRect()));
  window->Move(at.x, at.y);
}

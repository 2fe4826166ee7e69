#pragma once
// What the program's windows share of their look: the grey of the side
// panel and the dialogs, and the fixed-width font of readouts, logs and
// the texts drawn over pictures.

#include <wx/colour.h>
#include <wx/font.h>

inline const wxColour kPanelBackground(80, 80, 80);

inline wxFont CourierNew(int points, wxFontWeight weight = wxFONTWEIGHT_NORMAL,
                         wxFontFamily family = wxFONTFAMILY_MODERN) {
  return wxFont(points, family, wxFONTSTYLE_NORMAL, weight, false, "Courier New");
}

#pragma once
// The mount chooser: the built-in simulated mount, and the telescopes an
// INDI server offers (host and port editable, localhost:7624 at first).

#include <string>

class wxWindow;

// The chosen driver id; "" when nothing was chosen.
std::string ChooseMountDriver(wxWindow* parent);

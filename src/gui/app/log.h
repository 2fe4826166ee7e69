#pragma once
// The program's one log writer. Every line goes to "Quorvane.log" with an
// asctime time stamp and is mirrored into the log window when it is open.
// GUI thread only: the stacking thread posts its lines as events instead.

class wxApp;
struct Reporter;

void LogMessage(wxApp* app, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The "DebugLogLevel" of the main window's preferences (0 without a main window).
int GetDebugLogLevel();

// A reporter for engine code that writes through LogMessage at the current debug level.
Reporter MakeLogReporter();

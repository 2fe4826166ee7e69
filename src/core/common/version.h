#pragma once
// The product's name and version, shown by the window and the command-line tool.

constexpr const char* kProductName = "Quorvane";
constexpr const char* kVersion = "1.7";

/*
 * Program name and version text, as compile-time constants.
 */
#pragma once

constexpr const char* kProductName = "Quorvane";
constexpr const char* kVersion = "1.7";

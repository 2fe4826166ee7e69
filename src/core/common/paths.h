#pragma once
// Path helpers of the application shell that need no window.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The folder of the running executable, from its full path: a build-tree
// path holding "vc_mswud" (or else "vc_mswu") is first cut where that text
// starts; then the path is cut at its last separator. The result, at most
// capacity-1 characters, has no trailing separator.
void DeriveApplicationDirectory(const char* executablePath, char separator, char* out,
                                size_t capacity);

// Where a folder chooser opens for a field holding path: the path when it is
// a folder, else its nearest parent that is one (a folder not made yet),
// else fallback. A relative path is taken from the working folder.
std::string ChooserStartFolder(const std::string& path, const std::string& fallback);

// What reading a whole file came to.
enum class FileRead { Done, Unopened, Unreadable, TooLong };

// Reads the whole file at path into data; stops with TooLong once more than
// maxBytes are in hand.
FileRead ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, uint64_t maxBytes = UINT64_MAX);

/*
 * Tests DeriveApplicationDirectory, which cuts the last component from an executable's path, and a
 * vc_mswu or vc_mswud build folder above it, writing the result into a bounded buffer. Also tests
 * ChooserStartFolder, which picks a folder to start from for a given path or falls back to the one
 * it is given.
 */
#include <gtest/gtest.h>

#include "core/common/paths.h"
#include "support/temp_folder.h"

TEST(DeriveApplicationDirectory, CutsBuildFolderThenLastSeparator) {
  struct Case { const char* path; char sep; const char* expected; };
  // A path with no separator is returned whole; "/home/u/src/vc_mswu/quorvane" loses both the file
  // name and the build folder.
  const Case cases[] = {
      {"C:\\Apps\\Quorvane\\vc_mswu\\Quorvane.exe", '\\', "C:\\Apps\\Quorvane"},
      {"C:\\Apps\\Quorvane\\vc_mswud\\Quorvane.exe", '\\', "C:\\Apps\\Quorvane"},
      {"C:\\Apps\\Quorvane\\Quorvane.exe", '\\', "C:\\Apps\\Quorvane"},
      {"/opt/quorvane/bin/quorvane", '/', "/opt/quorvane/bin"},
      {"/home/u/src/vc_mswu/quorvane", '/', "/home/u/src"},
      {"quorvane", '/', "quorvane"},
  };
  for (const Case& c : cases) {
    char out[256];
    DeriveApplicationDirectory(c.path, c.sep, out, sizeof out);
    EXPECT_STREQ(out, c.expected) << c.path;
  }
}

TEST(DeriveApplicationDirectory, LongPathIsCutToTheBuffer) {
  // The directory part, "/" plus 400 letters, cannot fit 256 bytes and is cut to 255 characters
  // plus the terminator.
  std::string longPath = "/" + std::string(400, 'a') + "/quorvane";
  char out[256];
  DeriveApplicationDirectory(longPath.c_str(), '/', out, sizeof out);
  EXPECT_EQ(strlen(out), 255u);
}

TEST(ChooserStartFolder, TheFolderItsNearestExistingParentOrTheFallback) {
  TempFolder temp;
  std::filesystem::create_directories(temp.File("captures/night"));
  WriteFile(temp.File("captures/a.ser"), "x");
  struct Case { std::string path, expected; };
  // An existing folder is kept, a path not made yet falls back to its nearest existing parent, a
  // file gives its folder, and an empty path gives the fallback.
  const Case cases[] = {
      {temp.File("captures/night"), temp.File("captures/night")},
      {temp.File("captures/tonight/later"), temp.File("captures")},  // not made yet
      {temp.File("captures/a.ser"), temp.File("captures")},          // a file: its folder
      {"", "/fallback"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooserStartFolder(c.path, "/fallback"), c.expected) << c.path;
}

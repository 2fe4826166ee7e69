#include <gtest/gtest.h>

#include "core/common/paths.h"

TEST(DeriveApplicationDirectory, CutsBuildFolderThenLastSeparator) {
  struct Case { const char* path; char sep; const char* expected; };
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
  std::string longPath = "/" + std::string(400, 'a') + "/quorvane";
  char out[256];
  DeriveApplicationDirectory(longPath.c_str(), '/', out, sizeof out);
  EXPECT_EQ(strlen(out), 255u);
}

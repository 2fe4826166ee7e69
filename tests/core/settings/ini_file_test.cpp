/*
 * Tests two settings building blocks. PointerList is a slotted array of pointers: it grows by a
 * fixed step, leaves holes on removal and refills them, can compact them, and deletes its items
 * when it owns them. IniFile reads a file into ordered entries, answers lookups, applies edits in
 * place and saves through a temporary file, so a failed save leaves the old file whole. Lookups
 * and edits load the file on first use, and Save refuses to write a file that was never read.
 */
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/settings/ini_file.h"
#include "core/settings/pointer_list.h"
#include "support/temp_folder.h"
#include <sys/stat.h>

// ---------------------------------------------------------------- PointerList

struct Counted {
  // Count of live instances, so tests can see when an owning list deletes its items.
  static int alive;
  int id;
  explicit Counted(int i) : id(i) { ++alive; }
  ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(PointerList, GrowsByATenthOfTheInitialCapacity) {
  PointerList<int> list(256);
  // 256 / 10 gives 25; for a capacity of 5 the step is 1, not 0.
  EXPECT_EQ(list.GrowStep(), 25);
  PointerList<int> small(5);
  EXPECT_EQ(small.GrowStep(), 1);
  int values[8] = {};
  // Capacity 5 with step 1: the sixth Add grows it to 6, and the InsertAt below grows it to 7.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(small.Add(&values[i]), i);
  EXPECT_EQ(small.Capacity(), 6);
  // InsertAt shifts the existing pointers right, so the last one added moves from index 5 to 6.
  EXPECT_EQ(small.InsertAt(0, &values[6]), 0);
  EXPECT_EQ(small.Capacity(), 7);
  EXPECT_EQ(small.Get(0), &values[6]);
  EXPECT_EQ(small.Get(6), &values[5]);
  EXPECT_EQ(small.Count(), 7);
}

TEST(PointerList, HolesAreSkippedFilledAndCompacted) {
  {
    PointerList<Counted> list(4);
    list.SetOwnsItems(true);
    for (int i = 0; i < 4; ++i) list.Add(new Counted(i));
    // RemoveAt returns 0 when it emptied a slot and 1 for a hole or an index out of range; the
    // owning list deletes the removed item.
    EXPECT_EQ(list.RemoveAt(1), 0);
    EXPECT_EQ(list.RemoveAt(1), 1);  // already a hole
    EXPECT_EQ(list.RemoveAt(9), 1);
    EXPECT_EQ(Counted::alive, 3);
    // Get counts filled slots only. With slot 1 empty, Get(1) is the item in slot 2, and Get(3)
    // lies past the three items left.
    EXPECT_EQ(list.Get(1)->id, 2);   // the hole is skipped
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.Add(new Counted(7)), 1);  // the full list reuses the hole
    list.RemoveAt(0);
    // Compact moves the items down in order, so 7 (which took slot 1), 2 and 3 fill slots 0..2
    // after slot 0 was emptied; Slot takes raw slot indexes.
    list.Compact();
    EXPECT_EQ(list.Slot(0)->id, 7);
    EXPECT_EQ(list.Slot(2)->id, 3);
    EXPECT_EQ(list.Slot(3), nullptr);
    EXPECT_EQ(list.Count(), 3);
  }
  EXPECT_EQ(Counted::alive, 0);  // destroying an owning list deletes its items
}

// ---------------------------------------------------------------- IniFile

class IniFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
  std::string path = folder.File("Quorvane.ini");

  // Returns a marker text when the key is absent, so a miss is visible in the checks.
  std::string Get(IniFile& ini, const char* section, const char* key) {
    char value[128];
    ini.GetString(section, key, "<default>", value);
    return value;
  }
};

// Reading a file and writing it back, with changes in between.
TEST_F(IniFileTest, EditsLandWhereTheyBelong) {
  struct Case {
    const char* name;
    const char* before;
    std::function<void(IniFile&)> change;
    const char* after;
  };
  // The 70-k key is cut by SetString the same way the reader cut the longer key in the file. The
  // two then match, and the value is replaced rather than a second line being added.
  const Case cases[] = {
      {"new key goes after the blank line that closes its section", "[A]\nx=1\n\n[B]\nz=0\n",
       [](IniFile& ini) { ini.SetString("A", "y", "2"); }, "[A]\nx=1\n\ny=2\n[B]\nz=0\n"},
      {"new section is appended with its header", "[A]\nx=1\n",
       [](IniFile& ini) { ini.SetInt("C", "z", 3); }, "[A]\nx=1\n[C]\nz=3\n"},
      {"key in the last section is appended at the end", "[A]\nx=1\n; note\n",
       [](IniFile& ini) { ini.SetString("A", "y", "2"); }, "[A]\nx=1\n; note\ny=2\n"},
      {"the first of two equal keys changes", "[A]\nk=1\nk=2\n",
       [](IniFile& ini) { ini.SetString("A", "k", "9"); }, "[A]\nk=9\nk=2\n"},
      {"keys differing in case are different", "[A]\nKey=1\n",
       [](IniFile& ini) { ini.SetString("A", "key", "2"); }, "[A]\nKey=1\nkey=2\n"},
      {"comment with = is kept, spaces are trimmed", "  ; a=b  \n [ A ] \n  k  =  v w  \n",
       [](IniFile&) {}, "; a=b\n[A]\nk=v w\n"},
      {"bracket without ] is dropped", "[A\n[B]\nx=1\n", [](IniFile&) {}, "[B]\nx=1\n"},
      {"line starting with = stays a line of text", "[A]\n=orphan\n",
       [](IniFile& ini) { ini.SetString("A", "k", "1"); }, "[A]\n=orphan\nk=1\n"},
      {"long text is cut to its field",
       "[A]\nkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk=1\n",
       [](IniFile& ini) { ini.SetString("A", std::string(70, 'k').c_str(), "2"); },
       "[A]\nkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk=2\n"},
  };
  // Each case starts from its own text on disk and a new IniFile, so no edit carries over to the
  // next case.
  for (const Case& c : cases) {
    WriteFile(path, c.before);
    IniFile ini(path.c_str());
    ASSERT_EQ(ini.Load(), 0) << c.name;
    c.change(ini);
    ASSERT_EQ(ini.Save(), 0) << c.name;
    EXPECT_EQ(ReadFile(path), c.after) << c.name;
  }
}

TEST_F(IniFileTest, LookupsFindTheFirstExactMatch) {
  // A key before any header belongs to the section named "". Section and key names are
  // case-sensitive, a value keeps every = after the first, and a ; line is a comment, not a key
  // named ;c.
  WriteFile(path, "top=0\n[A]\n  key  =  a b  \nx=b=c\nk=1\nk=2\n;c=3\nn=12abc\nm=abc\ns= -7\n[a]\nkey=lower\n");
  IniFile ini(path.c_str());
  EXPECT_EQ(Get(ini, "", "top"), "0");
  EXPECT_EQ(Get(ini, "A", "key"), "a b");
  EXPECT_EQ(Get(ini, "a", "key"), "lower");
  EXPECT_EQ(Get(ini, "A", "KEY"), "<default>");
  EXPECT_EQ(Get(ini, "A", "x"), "b=c");
  EXPECT_EQ(Get(ini, "A", "k"), "1");
  EXPECT_EQ(Get(ini, "A", ";c"), "<default>");
  EXPECT_EQ(Get(ini, "B", "key"), "<default>");
  // GetInt reads the leading digits: 12abc gives 12, abc gives 0 rather than the default, and the
  // space before -7 is trimmed. Only an absent key gives the default.
  EXPECT_EQ(ini.GetInt("A", "n", 5), 12);
  EXPECT_EQ(ini.GetInt("A", "m", 5), 0);
  EXPECT_EQ(ini.GetInt("A", "s", 5), -7);
  EXPECT_EQ(ini.GetInt("A", "absent", -5), -5);

  char small[4];
  ini.GetString("A", "key", "", small);  // cut to the caller's buffer
  EXPECT_STREQ(small, "a b");
  // The explicit size counts the terminating NUL, so 3 leaves room for two characters, b=.
  ini.GetString("A", "x", "", small, 3);
  EXPECT_STREQ(small, "b=");
}

TEST_F(IniFileTest, LongLinesAreReadIn255CharacterPieces) {
  // The line holds 255 characters with no newline before b=yy; the reader takes those 255, so b=yy
  // is read as the next line.
  std::string piece1 = "a=" + std::string(253, 'x');  // 255 characters
  WriteFile(path, "[A]\n" + piece1 + "b=yy\n");
  IniFile ini(path.c_str());
  EXPECT_EQ(Get(ini, "A", "a"), std::string(127, 'x'));  // cut to the value field
  EXPECT_EQ(Get(ini, "A", "b"), "yy");                   // the rest is a line of its own
}

TEST_F(IniFileTest, MissingFileIsCreatedWithOneBlankLine) {
  // No Load call: the first lookup loads on its own and, finding no file, creates it with a single
  // blank line.
  IniFile ini(path.c_str());
  EXPECT_EQ(Get(ini, "A", "k"), "<default>");
  EXPECT_EQ(ReadFile(path), "\n");
  ini.SetString("A", "k", "v");
  ASSERT_EQ(ini.Save(), 0);
  EXPECT_EQ(ReadFile(path), "\n[A]\nk=v\n");
  // The temporary file used by Save is gone once the save succeeds.
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST_F(IniFileTest, UnreachableFileGivesDefaultsAndTriesAgain) {
  std::string inMissingFolder = folder.File("gone/Quorvane.ini");
  IniFile ini(inMissingFolder.c_str());
  // Load returns 1 when the folder does not exist.
  EXPECT_EQ(ini.Load(), 1);
  EXPECT_EQ(Get(ini, "A", "k"), "<default>");
  EXPECT_FALSE(ini.IsLoaded());
  EXPECT_EQ(ini.SetString("A", "k", "v"), 0);  // kept in memory only
  // Save refuses because nothing was ever read.
  EXPECT_EQ(ini.Save(), 1);
  mkdir(folder.File("gone").c_str(), 0755);
  // This lookup tries loading again and now succeeds; the k=v set in memory earlier is not kept,
  // so the default comes back.
  EXPECT_EQ(Get(ini, "A", "k"), "<default>");
  EXPECT_TRUE(ini.IsLoaded());
}

TEST_F(IniFileTest, EmptyKeyIsRefused) {
  IniFile ini(path.c_str());
  ASSERT_EQ(ini.Load(), 0);
  // SetString returns 1 for an empty key and adds nothing; the one entry is the blank line written
  // when the missing file was created.
  EXPECT_EQ(ini.SetString("A", "", "v"), 1);
  EXPECT_EQ(ini.Entries().Count(), 1);  // only the blank line
}

// ---------------------------------------------------------------- atomic save

class FailedSave : public IniFileTest {
 protected:
  const std::string before = "[A]\nk=old\n";
  void SetUp() override { WriteFile(path, before); }
  void Change(IniFile& ini) {
    ini.SetString("A", "k", "new");
    // Two hundred more keys make the saved text far longer than the 100-byte limit used in the
    // write test.
    for (int i = 0; i < 200; ++i) ini.SetInt("B", ("key" + std::to_string(i)).c_str(), i);
  }
};

TEST_F(FailedSave, TemporaryPathTakenLeavesTheFileWhole) {
  IniFile ini(path.c_str());
  Change(ini);
  // A folder at path.tmp stops Save from making its temporary file, and the original must survive.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  EXPECT_EQ(ini.Save(), 1);
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(FailedSave, WriteFailingHalfWayLeavesTheFileWhole) {
  IniFile ini(path.c_str());
  Change(ini);
  // The disk "fills up" after 100 bytes: every write past that fails.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 100;
  // SIGXFSZ is ignored so that writing past the limit fails with an error instead of ending the
  // test process.
  sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = ini.Save();
  // The limit and the handler are restored before any check, so a failed assertion cannot leave
  // them in place.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(result, 1);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_FALSE(Exists(path + ".tmp"));
  // The same IniFile, still holding its edits, saves once the limit is gone.
  ASSERT_EQ(ini.Save(), 0);  // room again: the same store saves in full
  EXPECT_NE(ReadFile(path).find("key199=199\n"), std::string::npos);
}

TEST_F(FailedSave, UnreadFileIsNeverReplaced) {
  IniFile ini(path.c_str());
  // No lookup or edit ran here; in the other FailedSave tests, the edits load the file first.
  EXPECT_EQ(ini.Save(), 1);  // nothing was read, so nothing may be written
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(FailedSave, SymbolicLinkStaysALink) {
  std::string real = folder.File("real.ini");
  rename(path.c_str(), real.c_str());
  // path becomes a link to real.ini. Save must write through it to the target, not replace the
  // link with a plain file.
  ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
  IniFile ini(path.c_str());
  ini.SetString("A", "k", "new");
  ASSERT_EQ(ini.Save(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(ReadFile(real), "[A]\nk=new\n");
}

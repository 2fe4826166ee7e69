/*
 * Tests the XML reader and the filter presets built on it. XmlDocument::Load parses either a
 * string or a named file into a tree under a synthetic root element. It keeps open, close and
 * attribute tallies, the last line number, and an errorText that names the failing line. The
 * preset helpers then look up a category element by name without regard to case, list the named
 * presets in it and read kernel cells. Colour presets come from an INI file instead.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/settings/filter_presets.h"
#include "core/settings/xml_document.h"
#include "support/temp_folder.h"

namespace {

// The closing tag </Other> still closes Item, so close names are not matched against open names. A
// self-closing tag counts as both an open and a close, which gives 3 and 3 here. Attribute values
// may contain > and /.
TEST(XmlDocument, ReadsElementsAttributesAndTextSkippingDeclarations) {
  const char* text =
      "<?xml version=\"1.0\"?>\n"
      "<!-- presets -->\n"
      "<q:Doc a=\"1\" b = 'x > /y' >\n"
      "  <Item name='one'>  some text  </Other>\n"
      "  <Item name=\"two\" empty=\"\"/>\n"
      "</Doc>\n";
  XmlDocument doc;
  // With a null path the second argument is parsed as text. Load returns 0 on success and 1 on
  // failure.
  ASSERT_EQ(doc.Load(nullptr, text), 0) << doc.errorText;
  EXPECT_STREQ(doc.errorText, "");
  EXPECT_EQ(doc.openCount, 3);
  EXPECT_EQ(doc.closeCount, 3);
  EXPECT_EQ(doc.attributeCount, 5);
  EXPECT_EQ(doc.line, 7);
  EXPECT_STREQ(doc.root->name, "root");

  const XmlElement* d = doc.DocumentElement();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "Doc");  // the prefix is dropped
  EXPECT_STREQ(d->GetAttribute("B"), "x > /y");
  EXPECT_EQ(d->GetAttributeInt("a"), 1);
  EXPECT_EQ(d->GetAttributeFloat("missing"), 0.0f);
  EXPECT_EQ(d->GetAttribute("missing"), nullptr);
  // With false the search may match the element it starts on, so asking Doc for "doc" returns Doc
  // itself.
  EXPECT_EQ(d->FindChild("doc", false), d);
  const XmlElement* item = d->FindChild("ITEM", true);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->text, "some text");
  ASSERT_NE(item->nextSibling, nullptr);
  EXPECT_STREQ(item->nextSibling->GetAttribute("name"), "two");
  EXPECT_STREQ(item->nextSibling->GetAttribute("empty"), "");
  // An element with no text between its tags has a null text, while an empty attribute value is an
  // empty string.
  EXPECT_EQ(item->nextSibling->text, nullptr);
}

TEST(XmlDocument, ErrorsNameTheirLine) {
  struct Case {
    std::string text;
    const char* error;
  };
  // A 31-character name plus one more n gives 32 characters, one past the longest accepted name.
  const std::string name31(31, 'n');
  const Case cases[] = {
      {"<a><b>", "Mismatched tags: open=2, close=0"},
      {"<a></a></b>", "Mismatched tags: open=1, close=2"},
      {"<a>\n<>", "Invalid tag on line 2"},
      {"\n\n< \t>", "Tag name missing on line 3"},
      {"<a\nx>", "Attribute equal sign missing on line 2"},
      {"<a x=1/>", "Attribute value single or double quote missing on line 1"},
      {"<a " + name31 + "n='1'/>", "Attribute name is too long on line 1"},
      {"<" + std::string(128, 't') + "/>", "Tag name is too long on line 1"},
      {"<a b='" + std::string(1020, 'v') + "'/>", "Tag is too long on line 1"},
      {"<a>" + std::string(256001, ' ') + "</a>", "Text is too long on line 1"},
      {"<a>\n<b c='>", "Unexpected end of input inside a tag on line 2"},
      {"<!-- open comment", "Unexpected end of input inside a tag on line 1"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    // Each case loads into a fresh document, so no tally carries over from the case before.
    EXPECT_EQ(doc.Load(nullptr, c.text.c_str()), 1) << c.error;
    EXPECT_STREQ(doc.errorText, c.error);
  }
}

// Each length here is the largest that LimitsAreInclusive accepts; one more character gives the
// matching error in ErrorsNameTheirLine.
TEST(XmlDocument, LimitsAreInclusive) {
  const std::string cases[] = {
      "<a " + std::string(31, 'n') + "='1'/>",
      "<" + std::string(127, 't') + "/>",
      "<a b='" + std::string(1015, 'v') + "'/>",  // a tag of 1023 characters
      "<a>" + std::string(256000, 'x') + "</a>",
  };
  for (const std::string& text : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.Load(nullptr, text.c_str()), 0) << doc.errorText;
  }
}

TEST(XmlDocument, FilesStandardInputAndBadPaths) {
  TempFolder folder;
  std::string path = folder.File("Filters.xml");
  WriteFile(path, "<a>\n<b x='2'/>\n</a>\n");
  XmlDocument doc;
  ASSERT_EQ(doc.Load(path.c_str()), 0) << doc.errorText;
  EXPECT_EQ(doc.DocumentElement()->firstChild->GetAttributeInt("x"), 2);

  EXPECT_EQ(doc.Load(""), 1);
  EXPECT_STREQ(doc.errorText, "Invalid (empty) filename");
  std::string missing = folder.File("none.xml");
  EXPECT_EQ(doc.Load(missing.c_str()), 1);
  EXPECT_EQ(std::string(doc.errorText), "Unable to open file: '" + missing + "'");
  // A failed open leaves no document element behind.
  EXPECT_EQ(doc.DocumentElement(), nullptr);

  // "stdin" reads standard input, here fed from a pipe.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const char input[] = "<s><t/></s>";
  // The input is written before reading starts and holds no terminating NUL. A pipe buffer takes
  // these few bytes without blocking.
  ASSERT_EQ(write(pipeEnds[1], input, sizeof input - 1), static_cast<ssize_t>(sizeof input - 1));
  // Closing the write end lets the reader see end of file after the input.
  close(pipeEnds[1]);
  int savedStdin = dup(0);  // -1 when the test runs without standard input
  // If fd 0 was closed, pipe() hands out 0 as the read end, and that end is already standard
  // input. Closing it would then leave nothing to read.
  if (pipeEnds[0] != 0) {
    dup2(pipeEnds[0], 0);
    close(pipeEnds[0]);
  }
  // Clears any end-of-file or error flag left on the stdin stream, so Load reads the new
  // descriptor.
  clearerr(stdin);
  int result = doc.Load("stdin");
  if (savedStdin >= 0) {
    dup2(savedStdin, 0);
    close(savedStdin);
  } else {
    // Without a saved descriptor, fd 0 goes back to being closed as it was before the test.
    close(0);
  }
  // Reading the pipe hit end of file on stdin, so the flag is cleared again for later tests.
  clearerr(stdin);
  ASSERT_EQ(result, 0) << doc.errorText;
  EXPECT_STREQ(doc.DocumentElement()->firstChild->name, "t");
}

TEST(XmlDocument, DeepNestingLoadsAndFrees) {
  const int depth = 200000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  XmlDocument doc;
  EXPECT_EQ(doc.Load(nullptr, text.c_str()), 0);
  EXPECT_EQ(doc.openCount, depth);
  // A failed load keeps the partial tree; reloading frees it first.
  EXPECT_EQ(doc.Load(nullptr, text.substr(0, 3 * depth).c_str()), 1);
  EXPECT_EQ(doc.Load(nullptr, "<b/>"), 0);
  EXPECT_STREQ(doc.DocumentElement()->name, "b");
}

// ---------------------------------------------------------------- presets

TEST(FilterPresets, CategoriesAndNamesIgnoreCase) {
  // The sharpen category is found in lower case and DENOISE in upper case. The second p has no
  // name attribute and is left out of the list. The preset elements' own tag names (p, m) do not
  // matter.
  XmlDocument doc;
  ASSERT_EQ(doc.Load(nullptr,
                     "<filters><sharpen>"
                     "<p name='soft' kernel_dimension='3' divisor='1'/>"
                     "<p kernel_dimension='3'/>"
                     "<p name='Hard' kernel_dimension='5' divisor='2'/>"
                     "</sharpen><DENOISE><m name='Median 3x3'/></DENOISE></filters>"),
            0);
  EXPECT_EQ(SharpenPresetNames(doc), (std::vector<std::string>{"soft", "Hard"}));
  EXPECT_EQ(DenoisePresetNames(doc), (std::vector<std::string>{"Median 3x3"}));
  const XmlElement* soft = FindFilterPreset(doc, "Sharpen", "Soft");
  ASSERT_NE(soft, nullptr);
  SharpenPreset preset;
  EXPECT_TRUE(ReadSharpenPreset(soft, preset));
  EXPECT_EQ(preset.dimension, 3);
  EXPECT_EQ(preset.divisor, 1.0f);
  // Without any cell children the kernel stays all zeros.
  EXPECT_EQ(preset.values[1][1], 0.0f);  // no kernel cells at all
  // A name is looked up only inside the category given, so a denoise preset is not found under
  // Sharpen.
  EXPECT_EQ(FindFilterPreset(doc, "Sharpen", "Median 3x3"), nullptr);
  EXPECT_EQ(FindFilterPreset(doc, "Blur", "soft"), nullptr);

  XmlDocument empty;
  // A document that was never loaded has no elements, so a lookup gives null and the list is
  // empty.
  EXPECT_EQ(FindFilterPreset(empty, "Sharpen", "soft"), nullptr);
  EXPECT_TRUE(SharpenPresetNames(empty).empty());
}

TEST(FilterPresets, DocumentElementCanBeTheCategory) {
  XmlDocument doc;
  // When the document element is itself named Sharpen, its children are the presets.
  ASSERT_EQ(doc.Load(nullptr, "<Sharpen><x name='a'/><y name='b'/></Sharpen>"), 0);
  EXPECT_EQ(SharpenPresetNames(doc), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(DenoisePresetNames(doc).empty());
}

TEST(FilterPresets, KernelCellsOutsideOrMissingAreHandled) {
  XmlDocument doc;
  ASSERT_EQ(doc.Load(nullptr,
                     "<Sharpen><p name='k' kernel_dimension='3' divisor='-2.5'>"
                     "<c x='0' y='2' value='4'/>"
                     "<c x='1' y='1' value='1.5'/>"
                     "<c x='1' y='1' value='2.5'/>"
                     "<c x='3' y='0' value='9'/><c x='-1' y='0' value='9'/>"
                     "<c x='0' y='4' value='9'/>"
                     "</p><q name='seven' kernel_dimension='7'/></Sharpen>"),
            0);
  SharpenPreset p;
  ASSERT_TRUE(ReadSharpenPreset(FindFilterPreset(doc, "Sharpen", "k"), p));
  EXPECT_EQ(p.divisor, -2.5f);
  float sum = 0;
  for (auto& row : p.values)
    for (float v : row) sum += v;
  // The cell x=0 y=2 lands in values[2][0].
  EXPECT_EQ(p.values[2][0], 4.0f);    // values[y][x]
  EXPECT_EQ(p.values[1][1], 2.5f);    // the later cell wins
  // Only 4 + 2.5 = 6.5 is counted, so no cell outside the 0..2 range was written.
  EXPECT_EQ(sum, 6.5f);               // nothing outside 0..2 was taken
  // A kernel_dimension of 7 is refused, and so is a null element.
  EXPECT_FALSE(ReadSharpenPreset(FindFilterPreset(doc, "Sharpen", "seven"), p));
  EXPECT_FALSE(ReadSharpenPreset(nullptr, p));
}

TEST(FilterPresets, ColourPresetsComeFromTheIniFile) {
  TempFolder folder;
  std::string path = folder.File("Quorvane.ini");
  // Preset2 has a name but no numbers, and Preset3 is blank. Neither appears among the names.
  WriteFile(path,
            "[COLOR]\nPreset1=Warm 0.6 0.5 0.4\nPreset2=NoBlank\nPreset3=\n"
            "Preset4=Cool 0.3 0.4\nPreset5=Warmer 1 1 1\n");
  IniFile ini(path.c_str());
  EXPECT_EQ(ColourPresetNames(ini), (std::vector<std::string>{"Warm", "Cool", "Warmer"}));
  float r = 9, g = 9, b = 9;
  EXPECT_TRUE(FindColourPreset(ini, "warm", r, g, b));
  EXPECT_FLOAT_EQ(r, 0.6f);
  EXPECT_FLOAT_EQ(g, 0.5f);
  EXPECT_FLOAT_EQ(b, 0.4f);
  r = g = b = 9;
  EXPECT_TRUE(FindColourPreset(ini, "Cool", r, g, b));
  EXPECT_FLOAT_EQ(r, 0.3f);
  EXPECT_FLOAT_EQ(b, 9.0f);  // a missing piece leaves its output
  EXPECT_FALSE(FindColourPreset(ini, "Purple", r, g, b));
  // A name that is not found makes the lookup return false and set all three outputs to 0.5.
  EXPECT_EQ(r, 0.5f);
  EXPECT_EQ(g, 0.5f);
  EXPECT_EQ(b, 0.5f);
}

// The presets file that ships with the program.
TEST(FilterPresets, ShippedFileHasFullKernelsThatKeepBrightness) {
  const std::string path = std::string(QV_SHIPPED_DATA_DIR) + "/Filters.xml";
  XmlDocument doc;
  ASSERT_EQ(doc.Load(path.c_str()), 0) << doc.errorText;
  std::vector<std::string> names = SharpenPresetNames(doc);
  ASSERT_GE(names.size(), 6u);
  bool sizes[6] = {};
  for (const std::string& name : names) {
    const XmlElement* element = FindFilterPreset(doc, kSharpenCategory, name.c_str());
    SharpenPreset p;
    ASSERT_TRUE(ReadSharpenPreset(element, p)) << name;
    sizes[p.dimension] = true;
    int cells = 0;
    for (const XmlElement* c = element->firstChild; c; c = c->nextSibling) ++cells;
    EXPECT_EQ(cells, p.dimension * p.dimension) << name;
    float sum = 0;
    for (int y = 0; y < p.dimension; ++y)
      for (int x = 0; x < p.dimension; ++x) sum += p.values[y][x];
    // The kernel's cells must sum exactly to its divisor, so the filter leaves overall brightness
    // unchanged. Each preset must also have one cell element for each of its dimension * dimension
    // positions.
    EXPECT_EQ(sum, p.divisor) << name;
  }
  EXPECT_TRUE(sizes[3] && sizes[5]);
  EXPECT_NE(FindFilterPreset(doc, kDenoiseCategory, "Median 3x3"), nullptr);
}

}  // namespace

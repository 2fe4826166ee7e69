/*
 * Reads XML from a file, standard input or a string into a tree of XmlElement nodes. Each node
 * holds its name, trimmed text, attributes in order, and children linked first to last. Load
 * resets the document, creates a "root" element that holds the top-level elements, and pulls
 * characters one at a time through Next. Text is gathered until '<' and handed to SetText on the
 * current element. ReadTag then hands each tag to StartElement or CloseElement, or skips it as a
 * declaration. current tracks the open element, total tallies the memory held, and any Fail makes
 * Load return 1.
 */
#include "core/settings/xml_document.h"

#include <cstdio>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/common/text.h"
#include "core/settings/number_text.h"

// ---------------------------------------------------------------- helpers

static bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Returns null when allocation fails; callers turn that into an "Out of memory" error.
static char* CopyOf(const char* text, size_t length) {
  char* copy = static_cast<char*>(malloc(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Frees one element's attributes and strings but not its children; Clear walks the tree so that
// each element is freed once.
static void FreeElement(XmlElement* element) {
  XmlAttribute* a = element->firstAttribute;
  while (a) {
    XmlAttribute* next = a->next;
    free(a->value);
    delete a;
    a = next;
  }
  free(element->name);
  free(element->text);
  delete element;
}

static XmlElement* NewElement(const char* name, size_t length) {
  XmlElement* element = new (std::nothrow) XmlElement();
  if (!element) return nullptr;
  element->name = CopyOf(name, length);
  if (!element->name) {
    delete element;
    return nullptr;
  }
  return element;
}

static long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

// ---------------------------------------------------------------- XmlElement

const XmlElement* XmlElement::FindChild(const char* wanted, bool skipSelf) const {
  // Matching ignores case. The element itself counts unless skipSelf is set; after that only
  // direct children are searched, never grandchildren, and the first match wins.
  if (!wanted) return nullptr;
  if (!skipSelf && EqualsNoCase(name, wanted)) return this;
  for (const XmlElement* child = firstChild; child; child = child->nextSibling) {
    if (EqualsNoCase(child->name, wanted)) return child;
  }
  return nullptr;
}

// Returns the first attribute whose name matches in any case, or null when none does. The Float
// and Int forms below give 0 for a missing attribute.
const char* XmlElement::GetAttribute(const char* wanted) const {
  if (!wanted) return nullptr;
  for (const XmlAttribute* a = firstAttribute; a; a = a->next) {
    if (EqualsNoCase(a->name, wanted)) return a->value;
  }
  return nullptr;
}

float XmlElement::GetAttributeFloat(const char* wanted) const {
  const char* value = GetAttribute(wanted);
  return value ? static_cast<float>(LeadingNumber(value)) : 0.0f;
}

int XmlElement::GetAttributeInt(const char* wanted) const {
  const char* value = GetAttribute(wanted);
  return value ? LeadingInteger(value) : 0;
}

// ---------------------------------------------------------------- XmlDocument

XmlDocument::~XmlDocument() { Clear(); }

void XmlDocument::Clear() {
  // Depth first without recursion: descend by detaching the first child,
  // free an element once it has no children left.
  XmlElement* e = root;
  while (e) {
    if (e->firstChild) {
      XmlElement* child = e->firstChild;
      e->firstChild = nullptr;
      e = child;
      continue;
    }
    // Example: root has children A and B, and A has a child C. The walk frees C, then A, then B,
    // then root. Each element is freed only after its first-child link has been cleared, so it has
    // no children left.
    XmlElement* next = e->nextSibling ? e->nextSibling : e->parent;
    FreeElement(e);
    e = next;
  }
  root = nullptr;
  current = nullptr;
  total = 0;
}

// Returns false every time, so a parser step can return Fail(...) directly. The message is cut to
// fit errorText, and its presence is what makes Load report failure.
bool XmlDocument::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(errorText, sizeof errorText, format, args);
  va_end(args);
  return false;
}

int XmlDocument::Next() {
  if (file_) return fgetc(file_);
  if (!text_) return EOF;
  // Reading through unsigned char keeps bytes above 127 from turning negative and being taken for
  // EOF. A string source ends at its terminator.
  unsigned char c = static_cast<unsigned char>(text_[textPosition]);
  if (c == 0) return EOF;
  ++textPosition;
  return c;
}

bool XmlDocument::OpenSource(const char* path, const char* text) {
  file_ = nullptr;
  text_ = nullptr;
  if (!path) {
    text_ = text;
    return true;
  }
  if (!path[0]) return Fail("Invalid (empty) filename");
  // The name "stdin" reads standard input instead of a file of that name.
  file_ = strcmp(path, "stdin") == 0 ? stdin : fopen(path, "r");
  if (!file_) return Fail("Unable to open file: '%s'", path);
  return true;
}

void XmlDocument::CloseSource() {
  // Clearing the end-of-file flag lets a later Load read standard input again.
  if (file_ == stdin) clearerr(stdin);  // standard input stays open
  else if (file_) fclose(file_);
  file_ = nullptr;
  text_ = nullptr;
}

// Returns 0 on success. Returns 1 when any step failed or when the counts of open and close tags
// differ; the tree built so far stays in place, and elapsed is then 0.
int XmlDocument::Load(const char* path, const char* text) {
  Clear();
  openCount = closeCount = attributeCount = 0;
  elapsed = 0;
  line = 1;
  errorText[0] = '\0';
  textPosition = 0;
  auto start = std::chrono::steady_clock::now();

  root = NewElement("root", 4);
  textBuffer_ = static_cast<char*>(malloc(kMaxText));
  if (!root || !textBuffer_) {
    Fail("Out of memory");
  } else if (OpenSource(path, text)) {
    // The tally starts with the root element and its name "root" plus terminator: 4 + 1 = 5.
    total = sizeof(XmlElement) + 5;
    current = root;
    ReadAll();
    CloseSource();
  }
  free(textBuffer_);
  textBuffer_ = nullptr;

  if (errorText[0]) return 1;
  // CloseElement does not compare names, so bad nesting is caught only here, by count. For
  // example, "<a><b></a>" gives open=2, close=1.
  if (openCount != closeCount) {
    Fail("Mismatched tags: open=%d, close=%d", openCount, closeCount);
    return 1;
  }
  elapsed = MillisecondsSince(start);
  return 0;
}

bool XmlDocument::ReadAll() {
  size_t length = 0;
  for (;;) {
    int c = Next();
    if (c == EOF) return true;
    if (c == '<') {
      // Text seen before a tag belongs to the element that is open at that point.
      if (length > 0 && !SetText(textBuffer_, length)) return false;
      length = 0;
      if (!ReadTag()) return false;
      continue;
    }
    if (c == '\n') ++line;
    // kMaxText bounds one run of text between two tags. The check comes before the store, so the
    // buffer is never overrun.
    if (length >= kMaxText) return Fail("Text is too long on line %d", line);
    textBuffer_[length++] = static_cast<char>(c);
  }
}

// Blank-only text is ignored; otherwise the trimmed text replaces the element's earlier text. With
// "<a> x <b/> y </a>", element a ends up with "y".
bool XmlDocument::SetText(const char* text, size_t length) {
  while (length > 0 && IsSpace(static_cast<unsigned char>(text[length - 1]))) --length;
  while (length > 0 && IsSpace(static_cast<unsigned char>(*text))) {
    ++text;
    --length;
  }
  if (length == 0) return true;
  char* copy = CopyOf(text, length);
  if (!copy) return Fail("Out of memory");
  // The old text's share, its length plus terminator, leaves the tally before the new one is
  // added.
  if (current->text) total -= strlen(current->text) + 1;
  free(current->text);
  current->text = copy;
  total += length + 1;
  return true;
}

// Collects the characters after '<' up to the first '>' outside quotes, so a '>' inside an
// attribute value does not end the tag.
bool XmlDocument::ReadTag() {
  char tag[kMaxTag];
  size_t length = 0;
  size_t read = 0;  // characters of the tag seen so far
  bool inDouble = false, inSingle = false;
  bool endTag = false, emptyElement = false, declaration = false;
  for (;;) {
    int c = Next();
    if (c == EOF) return Fail("Unexpected end of input inside a tag on line %d", line);
    if (c == '\n') ++line;
    bool first = read++ == 0;
    if (declaration) {
      if (c == '>') break;
      continue;
    }
    bool quoted = inDouble || inSingle;
    if (quoted) {
      if (inDouble && c == '"') inDouble = false;
      else if (inSingle && c == '\'') inSingle = false;
    } else if (c == '/') {
      // A '/' right after '<' marks an end tag, and an unquoted '/' later on marks a self-closing
      // element. In both cases the '/' is left out of the tag text.
      if (first) endTag = true;
      else emptyElement = true;
      continue;
    } else if (first && (c == '?' || c == '!')) {
      declaration = true;
      continue;
    } else if (c == '>') {
      break;
    } else if (c == '"') {
      inDouble = true;
    } else if (c == '\'') {
      inSingle = true;
    }
    if (endTag) continue;  // end tags are counted, not read
    if (length >= kMaxTag) return Fail("Tag is too long on line %d", line);
    tag[length++] = static_cast<char>(c);
  }
  if (declaration) return true;
  if (endTag) {
    CloseElement();
    return true;
  }
  if (length == 0) return Fail("Invalid tag on line %d", line);
  return StartElement(tag, length, emptyElement);
}

void XmlDocument::CloseElement() {
  ++closeCount;
  // The root has no parent, so an extra end tag leaves current at the root; only the counts show
  // it.
  if (current->parent) current = current->parent;
}

bool XmlDocument::StartElement(const char* tag, size_t length, bool emptyElement) {
  ++openCount;
  size_t p = 0;
  while (p < length && IsSpace(static_cast<unsigned char>(tag[p]))) ++p;
  size_t nameStart = p;
  while (p < length && !IsSpace(static_cast<unsigned char>(tag[p])) && tag[p] != '>') ++p;
  size_t nameLength = p - nameStart;
  if (nameLength == 0) return Fail("Tag name missing on line %d", line);
  if (nameLength > kMaxTagName) return Fail("Tag name is too long on line %d", line);
  const char* name = tag + nameStart;
  // A namespace prefix is dropped, so "svg:rect" is stored as "rect".
  const char* colon = static_cast<const char*>(memchr(name, ':', nameLength));
  if (colon) {
    nameLength -= static_cast<size_t>(colon + 1 - name);
    name = colon + 1;
  }

  XmlElement* element = NewElement(name, nameLength);
  if (!element) return Fail("Out of memory");
  // The element becomes the last child of the open element and then the open element itself, so
  // the tags inside it nest under it.
  total += sizeof(XmlElement) + nameLength + 1;
  element->parent = current;
  if (current->lastChild) current->lastChild->nextSibling = element;
  else current->firstChild = element;
  current->lastChild = element;
  current = element;

  if (!ReadAttributes(tag, length, p)) return false;
  // A self-closing tag is closed at once and counts as both an open and a close.
  if (emptyElement) CloseElement();
  return true;
}

// Parses name="value" pairs from p to the end of the tag and appends each one in order. Returns
// true once no further name is found.
bool XmlDocument::ReadAttributes(const char* tag, size_t length, size_t p) {
  for (;;) {
    while (p < length && IsSpace(static_cast<unsigned char>(tag[p]))) ++p;
    size_t nameStart = p;
    while (p < length && tag[p] != '=' && !IsSpace(static_cast<unsigned char>(tag[p]))) {
      // A name longer than kMaxAttributeName characters fails; one of exactly that length passes.
      if (p - nameStart == kMaxAttributeName)
        return Fail("Attribute name is too long on line %d", line);
      ++p;
    }
    size_t nameLength = p - nameStart;
    if (nameLength == 0) return true;

    while (p < length && IsSpace(static_cast<unsigned char>(tag[p]))) ++p;
    if (p >= length || tag[p] != '=') return Fail("Attribute equal sign missing on line %d", line);
    ++p;
    while (p < length && IsSpace(static_cast<unsigned char>(tag[p]))) ++p;
    if (p >= length || (tag[p] != '"' && tag[p] != '\''))
      return Fail("Attribute value single or double quote missing on line %d", line);
    char quote = tag[p++];
    size_t valueStart = p;
    while (p < length && tag[p] != quote) {
      if (p - valueStart == kMaxAttributeValue)
        return Fail("Attribute value is too long on line %d", line);
      ++p;
    }
    size_t valueLength = p - valueStart;
    // A value with no closing quote runs to the end of the tag.
    if (p < length) ++p;  // the closing quote

    XmlAttribute* attribute = new (std::nothrow) XmlAttribute();
    if (!attribute) return Fail("Out of memory");
    attribute->value = CopyOf(tag + valueStart, valueLength);
    if (!attribute->value) {
      delete attribute;
      return Fail("Out of memory");
    }
    memcpy(attribute->name, tag + nameStart, nameLength);
    attribute->name[nameLength] = '\0';
    if (current->lastAttribute) current->lastAttribute->next = attribute;
    else current->firstAttribute = attribute;
    current->lastAttribute = attribute;
    total += sizeof(XmlAttribute) + valueLength + 1;
    ++attributeCount;
  }
}

#pragma once
// A small XML reader for the filter presets file.
//
// It reads elements, attributes and text into a tree under a synthetic
// element "root". It skips declarations and comments, does not decode entity
// or character references, and counts end tags rather than matching them
// against the elements they close. Every error stops the load with a message
// in errorText naming the line; the tree built up to that point stays.
//
// Limits: a text run between tags of 256000 characters, a tag of 1023
// characters (end tags, declarations and comments are not stored and have no
// limit), a tag name of 127, an attribute name of 31 and an attribute value
// of 1024 characters. The tree is freed without recursion, so any depth of
// nesting is safe.

#include <cstddef>
#include <cstdio>

struct XmlAttribute {
  char name[32] = {};             // at most 31 characters
  char* value = nullptr;          // as written between the quotes, at most 1024 characters
  XmlAttribute* next = nullptr;
};

struct XmlElement {
  char* name = nullptr;           // tag name (the part after a "prefix:")
  char* text = nullptr;           // trimmed text content, or null when none
  XmlElement* parent = nullptr;
  XmlElement* firstChild = nullptr;
  XmlElement* lastChild = nullptr;
  XmlElement* nextSibling = nullptr;
  XmlAttribute* firstAttribute = nullptr;
  XmlAttribute* lastAttribute = nullptr;

  // This element when skipSelf is false and its name equals name (ignoring
  // case); else its first direct child of that name; else null.
  const XmlElement* FindChild(const char* name, bool skipSelf) const;
  // The value of the first attribute of that name (ignoring case), or null.
  const char* GetAttribute(const char* name) const;
  // The value's leading decimal number; 0 when the attribute is missing.
  float GetAttributeFloat(const char* name) const;
  // The value's leading integer; 0 when the attribute is missing.
  int GetAttributeInt(const char* name) const;
};

class XmlDocument {
 public:
  static constexpr size_t kMaxText = 256000;
  static constexpr size_t kMaxTag = 1023;
  static constexpr size_t kMaxTagName = 127;
  static constexpr size_t kMaxAttributeName = 31;
  static constexpr size_t kMaxAttributeValue = 1024;

  XmlDocument() = default;
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Reads the file at path ("stdin" reads standard input), or, when path is
  // null, parses text. 0 on success; 1 on failure with errorText set.
  int Load(const char* path, const char* text = nullptr);

  // The first element of the document, or null.
  const XmlElement* DocumentElement() const { return root ? root->firstChild : nullptr; }

  // Frees the tree.
  void Clear();

  int openCount = 0;        // start tags read
  int closeCount = 0;       // elements closed (end tags and empty-element tags)
  long elapsed = 0;         // milliseconds taken by the last successful load
  int attributeCount = 0;   // attributes read
  int line = 1;             // current line number
  char errorText[128] = {}; // empty when the last load succeeded
  XmlElement* root = nullptr;
  XmlElement* current = nullptr;
  size_t textPosition = 0;  // read position in the text being parsed
  size_t total = 0;         // bytes held by the tree

 private:
  bool OpenSource(const char* path, const char* text);
  void CloseSource();
  int Next();
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool ReadAll();
  bool ReadTag();
  bool StartElement(const char* tag, size_t length, bool emptyElement);
  bool ReadAttributes(const char* tag, size_t length, size_t position);
  void CloseElement();
  bool SetText(const char* text, size_t length);

  FILE* file_ = nullptr;
  const char* text_ = nullptr;
  char* textBuffer_ = nullptr;
};

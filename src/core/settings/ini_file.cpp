#include "core/settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/common/text.h"
#include "core/settings/number_text.h"

// ---------------------------------------------------------------- helpers

static bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Removes trailing, then leading white space, in place.
static char* Trim(char* text) {
  size_t n = strlen(text);
  while (n > 0 && IsSpace(text[n - 1])) text[--n] = '\0';
  while (IsSpace(*text)) ++text;
  return text;
}

// Copies the n characters at text into dst, trimmed and cut to the field.
template <size_t N>
static void CopyTrimmed(char (&dst)[N], const char* text, size_t n) {
  while (n > 0 && IsSpace(text[n - 1])) --n;
  while (n > 0 && IsSpace(*text)) {
    ++text;
    --n;
  }
  if (n > N - 1) n = N - 1;
  memcpy(dst, text, n);
  dst[n] = '\0';
}

enum class EntryKind { Header, KeyValue, Verbatim };

static EntryKind KindOf(const IniEntry& e) {
  if (e.key[0]) return EntryKind::KeyValue;
  if (e.section[0]) return EntryKind::Header;
  return EntryKind::Verbatim;
}

// Turns one trimmed line into an entry; returns false for a line to drop
// (a "[" without "]").
static bool ParseLine(const char* line, char* currentSection, size_t sectionCapacity,
                      IniEntry& entry) {
  if (line[0] == '[') {
    const char* close = strchr(line + 1, ']');
    if (!close) return false;
    std::string name(line + 1, static_cast<size_t>(close - line - 1));
    char* trimmed = Trim(&name[0]);
    CopyText(currentSection, sectionCapacity, trimmed);
    CopyText(entry.section, currentSection);
    return true;
  }
  const char* equals = line[0] != ';' ? strchr(line, '=') : nullptr;
  if (equals && equals != line) {
    CopyText(entry.section, currentSection);
    CopyTrimmed(entry.key, line, static_cast<size_t>(equals - line));
    CopyTrimmed(entry.value, equals + 1, strlen(equals + 1));
    return true;
  }
  // Comments, blank lines, text without "=", and a line starting with "="
  // (which has no key and would otherwise be taken for a section header).
  CopyText(entry.value, line);
  return true;
}

static bool CreateWithBlankLine(const char* path) {
  FILE* f = fopen(path, "w");
  if (!f) return false;
  bool ok = fputs("\n", f) >= 0;
  return fclose(f) == 0 && ok;
}

// ---------------------------------------------------------------- IniFile

IniFile::IniFile(const char* path) {
  CopyText(path_, path);
  ResetEntries();
}

void IniFile::ResetEntries() {
  entries_.Initialise(kInitialCapacity);
  entries_.SetOwnsItems(true);
}

void IniFile::Destroy() {
  entries_.Destroy();
  ResetEntries();
  loaded_ = false;
}

int IniFile::Append(const IniEntry& entry) {
  IniEntry* copy = new (std::nothrow) IniEntry(entry);
  if (!copy) return 1;
  if (entries_.Add(copy) < 0) {
    delete copy;
    return 1;
  }
  return 0;
}

int IniFile::Load() {
  ResetEntries();
  loaded_ = false;
  if (access(path_, F_OK) != 0 && !CreateWithBlankLine(path_)) return 1;
  FILE* f = fopen(path_, "r");
  if (!f) return 1;

  char currentSection[64] = {};
  char line[256];
  int result = 0;
  while (fgets(line, sizeof line, f)) {
    IniEntry entry;
    if (!ParseLine(Trim(line), currentSection, sizeof currentSection, entry)) continue;
    if (Append(entry) != 0) {
      result = 1;
      break;
    }
  }
  if (ferror(f)) result = 1;
  fclose(f);
  if (result != 0) {
    ResetEntries();  // a later access reads the file again from the start
    return 1;
  }
  loaded_ = true;
  return 0;
}

void IniFile::GetString(const char* section, const char* key, const char* defaultValue, char* out,
                        size_t capacity) {
  if (!loaded_) Load();
  IniEntry wanted;
  CopyText(wanted.section, section);
  CopyText(wanted.key, key);
  for (int i = 0; i < entries_.Capacity(); ++i) {
    const IniEntry* e = entries_.Slot(i);
    if (e && strcmp(e->section, wanted.section) == 0 && strcmp(e->key, wanted.key) == 0) {
      CopyText(out, capacity, e->value);
      return;
    }
  }
  CopyText(out, capacity, defaultValue);
}

int IniFile::GetInt(const char* section, const char* key, int defaultValue) {
  char fallback[16];
  snprintf(fallback, sizeof fallback, "%d", defaultValue);
  char value[sizeof(IniEntry::value)];
  GetString(section, key, fallback, value);
  return LeadingInteger(value);
}

int IniFile::SetString(const char* section, const char* key, const char* value) {
  if (!key || !key[0]) return 1;
  if (!loaded_) Load();
  IniEntry wanted;
  CopyText(wanted.section, section);
  CopyText(wanted.key, key);
  CopyText(wanted.value, value);

  bool sectionSeen = false;
  for (int i = 0; i < entries_.Capacity(); ++i) {
    IniEntry* e = entries_.Slot(i);
    if (!e) continue;
    if (sectionSeen && e->section[0] && strcmp(e->section, wanted.section) != 0) {
      // Before the next section's header: after any comments or blank lines
      // that close this section.
      IniEntry* inserted = new (std::nothrow) IniEntry(wanted);
      if (!inserted) return 1;
      if (entries_.InsertAt(i, inserted) < 0) {
        delete inserted;
        return 1;
      }
      return 0;
    }
    if (strcmp(e->section, wanted.section) == 0) {
      if (strcmp(e->key, wanted.key) == 0) {
        memcpy(e->value, wanted.value, sizeof e->value);
        return 0;
      }
      sectionSeen = true;
    }
  }
  if (!sectionSeen) {
    IniEntry header;
    CopyText(header.section, wanted.section);
    if (Append(header) != 0) return 1;
  }
  return Append(wanted);
}

int IniFile::SetInt(const char* section, const char* key, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return SetString(section, key, text);
}

// ---------------------------------------------------------------- Save

// Where the new file must be written so that the rename replaces the real
// file: a symbolic link is followed, so the link itself stays.
static std::string RealTarget(const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = realpath(path, nullptr);
    if (resolved) {
      std::string target(resolved);
      free(resolved);
      return target;
    }
  }
  return path;
}

static bool WriteEntry(FILE* f, const IniEntry& e) {
  switch (KindOf(e)) {
    case EntryKind::KeyValue:
      return fprintf(f, "%s=%s\n", e.key, e.value) >= 0;
    case EntryKind::Header:
      return fprintf(f, "[%s]\n", e.section) >= 0;
    case EntryKind::Verbatim:
      return fprintf(f, "%s\n", e.value) >= 0;
  }
  return false;
}

// Makes the renamed file durable; a folder that cannot be synced is no error.
static void SyncFolderOf(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

int IniFile::Save() {
  // A store whose file was never read would replace that file with only the
  // keys set since.
  if (!loaded_) return 1;
  std::string target = RealTarget(path_);
  std::string temporary = target + ".tmp";

  struct stat existing;
  mode_t mode = 0666;  // narrowed by the umask
  bool keepMode = stat(target.c_str(), &existing) == 0;
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return 1;
  if (keepMode) fchmod(fd, existing.st_mode & 07777);
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    unlink(temporary.c_str());
    return 1;
  }

  bool ok = true;
  for (int i = 0; ok && i < entries_.Capacity(); ++i) {
    const IniEntry* e = entries_.Slot(i);
    if (e) ok = WriteEntry(f, *e);
  }
  ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
  ok = (fclose(f) == 0) && ok;
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return 1;
  }
  SyncFolderOf(target);
  return 0;
}

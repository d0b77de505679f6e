/*
 * Reads and writes INI-style profile files for the GetPrivateProfile and
 * WritePrivateProfileStringW calls. The file's bytes are decoded by byte-order mark (UTF-16 LE or
 * BE, UTF-8 with a mark, otherwise UTF-8 or the ANSI code page) into UTF-16 text. That text is
 * split into lines at CR, LF or CRLF and scanned for "[section]" headers and "name = value" lines,
 * comparing names without case. Only the first section of a given name counts. Readers work on the
 * decoded text alone. The writer rebuilds the whole file under an exclusive flock on its folder,
 * keeping the detected encoding and the file mode and ending every line with CRLF.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// 16 << 20 is 16777216 bytes (16 MiB), the limit passed to ReadFileBytes on every profile read.
constexpr size_t kMaxProfileBytes = 16u << 20;

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

// Line breaks are not counted as blanks here, because SplitLines has already removed them.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

Encoding DetectEncoding(std::string_view bytes) {
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) return Encoding::Utf16Le;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) return Encoding::Utf16Be;
  if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF)
    return Encoding::Utf8Bom;
  return Encoding::Utf8;
}

// Example: "a\r\nb\n\nc" gives "a", "b", "" and "c". A final break adds no empty line, and empty
// text gives no lines at all.
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A section header's name, or nullopt for any other line.
std::optional<std::u16string_view> SectionName(std::u16string_view line) {
  // Example: "  [ Main ] ; note" gives "Main". A header without ']' takes the rest of the line, so
  // "[abc" gives "abc".
  line = Trim(line);
  if (line.empty() || line.front() != u'[') return std::nullopt;
  line.remove_prefix(1);
  size_t close = line.find(u']');
  if (close != std::u16string_view::npos) line = line.substr(0, close);
  return Trim(line);
}

struct KeyLine {
  std::u16string_view name, value;
};
std::optional<KeyLine> ParseKeyLine(std::u16string_view line) {
  std::u16string_view t = Trim(line);
  // Blank lines, lines starting with ';', header lines and lines without '=' are not key lines.
  if (t.empty() || t.front() == u';' || t.front() == u'[') return std::nullopt;
  size_t eq = t.find(u'=');
  if (eq == std::u16string_view::npos) return std::nullopt;
  // The split is at the first '=', so the value may itself contain '='.
  KeyLine k{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
  // A value wrapped in one matching pair of double or single quotes loses that pair, so "a b"
  // becomes a b. Mismatched quotes, or a value that is a single quote character, stay as they are.
  if (k.value.size() >= 2 && (k.value.front() == u'"' || k.value.front() == u'\'') && k.value.back() == k.value.front())
    k.value = k.value.substr(1, k.value.size() - 2);
  return k;
}

// A bare name with neither '/' nor '\' is looked up in plat::SystemFolder(); anything else is
// taken as a path.
fs::path ProfilePath(const WCHAR* fileName) {
  std::u16string_view name(fileName);
  if (name.find(u'/') == std::u16string_view::npos && name.find(u'\\') == std::u16string_view::npos)
    return plat::SystemFolder() / plat::Utf16ToUtf8(name);
  return plat::PathFromWide(name);
}

// The file's bytes; nullopt when it cannot be read.
std::optional<std::string> ReadBytes(const fs::path& path) {
  return plat::ReadFileBytes(path, kMaxProfileBytes, plat::Links::kFollow);
}

// Writes the text back in the encoding it was read in, mark included; UTF-16 goes out one code
// unit at a time in the chosen byte order. Text that was decoded as ANSI comes back as UTF-8,
// because DetectEncoding reports Utf8 for it.
std::string Encode(std::u16string_view text, Encoding encoding) {
  std::string out;
  switch (encoding) {
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      bool le = encoding == Encoding::Utf16Le;
      out = le ? "\xFF\xFE" : "\xFE\xFF";
      for (char16_t c : text) {
        char lo = char(c & 0xFF), hi = char(c >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
      }
      return out;
    }
    case Encoding::Utf8Bom: return "\xEF\xBB\xBF" + plat::Utf16ToUtf8(text);
    case Encoding::Utf8: break;
  }
  return plat::Utf16ToUtf8(text);
}

// Writes each name followed by a NUL, then one final NUL, and returns the characters written
// before that final NUL. A list that does not fit is cut so that it ends in two NULs in the last
// two slots, and size - 2 is returned. Example: names "ab" and "cd" with size 6 give "ab\0c\0\0"
// and 4. Size 1 gets a lone NUL; size 0 gets nothing.
DWORD CopyList(const std::vector<std::u16string>& names, WCHAR* buffer, DWORD size) {
  if (size < 2) {
    if (size == 1) buffer[0] = 0;
    return 0;
  }
  DWORD pos = 0;
  for (const auto& name : names) {
    for (char16_t c : name) {
      if (pos + 2 >= size) {  // room for this name's NUL and the list's
        buffer[pos] = 0;
        buffer[pos + 1] = 0;
        return size - 2;
      }
      buffer[pos++] = c;
    }
    if (pos + 2 >= size) {
      buffer[pos] = 0;
      buffer[pos + 1] = 0;
      return size - 2;
    }
    buffer[pos++] = 0;
  }
  // An empty list becomes a single NUL with result 0.
  buffer[pos] = 0;
  return pos;
}

}  // namespace

namespace plat {

std::u16string DecodeTextFileBytes(std::string_view bytes) {
  switch (DetectEncoding(bytes)) {
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      // The first byte alone tells the two marks apart. Code units are read from offset 2, and an
      // odd trailing byte is dropped.
      bool le = uint8_t(bytes[0]) == 0xFF;
      std::u16string out;
      out.reserve(bytes.size() / 2);
      for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
        out += le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
      }
      return out;
    }
    case Encoding::Utf8Bom: return Utf8ToUtf16(bytes.substr(3));
    case Encoding::Utf8: break;
  }
  // Without a mark, bytes that are not UTF-8 are text of the ANSI code page,
  // as a Windows editor saves it and Windows reads it.
  std::u16string text = Utf8ToUtf16(bytes);
  // When re-encoding the decoded text does not give back the same bytes, the bytes are handed to
  // AnsiToUtf16 instead.
  if (Utf16ToUtf8(text) != bytes) return AnsiToUtf16(bytes);
  return text;
}

// Returns the first key of that name in the first matching section. Both arguments are trimmed and
// compared without case. Lines before any header are never searched, and nullopt means there is no
// such key.
std::optional<std::u16string> ProfileValue(std::u16string_view fileText, std::u16string_view section,
                                           std::u16string_view key) {
  // Only the first section of the name counts.
  bool inSection = false, seen = false;
  for (auto line : SplitLines(fileText)) {
    if (auto name = SectionName(line)) {
      // A later header of the same name leaves inSection false because seen is already set, so the
      // keys under it are ignored.
      inSection = !seen && EqualNoCase(*name, Trim(section));
      seen = seen || inSection;
      continue;
    }
    if (!inSection) continue;
    auto k = ParseKeyLine(line);
    if (k && EqualNoCase(k->name, Trim(key))) return std::u16string(k->value);
  }
  return std::nullopt;
}

// With a null section, lists every header name in file order, duplicates included. Otherwise lists
// the key names of the first section of that name, again with duplicates.
std::vector<std::u16string> ProfileNames(std::u16string_view fileText, const std::u16string_view* section) {
  std::vector<std::u16string> names;
  bool inSection = false, seen = false;
  for (auto line : SplitLines(fileText)) {
    if (auto name = SectionName(line)) {
      if (!section) {
        names.emplace_back(*name);
      } else {
        inSection = !seen && EqualNoCase(*name, Trim(*section));
        seen = seen || inSection;
      }
      continue;
    }
    if (section && inSection) {
      if (auto k = ParseKeyLine(line)) names.emplace_back(k->name);
    }
  }
  return names;
}

}  // namespace plat

DWORD GetPrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* defaultValue, WCHAR* buffer,
                               DWORD size, const WCHAR* fileName) {
  // Returns 0 without touching the last error.
  if (!buffer || size == 0) return 0;
  try {
    std::optional<std::u16string> text;
    if (fileName && *fileName) {
      // A missing or unreadable file leaves text empty, which behaves like a file without
      // sections.
      if (auto bytes = ReadBytes(ProfilePath(fileName))) text = plat::DecodeTextFileBytes(*bytes);
    }
    // A null section lists the section names and ignores key; a null key lists the keys of the
    // given section.
    if (!section || !key) {
      std::vector<std::u16string> names;
      if (text) {
        std::u16string_view s = section ? std::u16string_view(section) : std::u16string_view();
        names = plat::ProfileNames(*text, section ? &s : nullptr);
      }
      return CopyList(names, buffer, size);
    }
    std::optional<std::u16string> value;
    if (text) value = plat::ProfileValue(*text, section, key);
    if (!value) {
      std::u16string_view def = defaultValue ? std::u16string_view(defaultValue) : std::u16string_view();
      while (!def.empty() && def.back() == u' ') def.remove_suffix(1);
      value = std::u16string(def);
      SetLastError(ERROR_FILE_NOT_FOUND);
    } else {
      SetLastError(ERROR_SUCCESS);
    }
    return DWORD(plat::CopyBounded(buffer, size, *value));
  } catch (...) {
    // size is at least 1 here, so the NUL fits.
    buffer[0] = 0;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

UINT GetPrivateProfileIntW(const WCHAR* section, const WCHAR* key, INT defaultValue, const WCHAR* fileName) {
  WCHAR buffer[64];
  if (!section || !key) return UINT(defaultValue);
  // An empty or missing value returns defaultValue, because the default passed here is empty.
  if (GetPrivateProfileStringW(section, key, u"", buffer, 64, fileName) == 0) return UINT(defaultValue);
  std::u16string_view s(buffer);
  size_t i = 0;
  while (i < s.size() && (IsBlank(s[i]) || s[i] == u'\r' || s[i] == u'\n')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  uint32_t base = 10;
  // A 0x or 0X after the sign switches to base 16, so "-0x10" gives 16 negated, which is
  // 0xFFFFFFF0.
  if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  uint32_t value = 0;
  for (; i < s.size(); ++i) {
    char16_t c = s[i];
    // Parsing stops at the first character that is not a digit of the base, and 99 marks such a
    // character. So "12abc" gives 12, and "abc" gives 0 rather than the default.
    uint32_t d = c >= u'0' && c <= u'9'   ? uint32_t(c - u'0')
                 : c >= u'a' && c <= u'f' ? uint32_t(c - u'a' + 10)
                 : c >= u'A' && c <= u'F' ? uint32_t(c - u'A' + 10)
                                           : 99;
    if (d >= base) break;
    // Overflow wraps modulo 2^32 in uint32_t arithmetic.
    value = value * base + d;
  }
  // Negation also wraps: "-5" gives 4294967291.
  return negative ? 0u - value : value;
}

// A null key deletes the first section of that name along with all its lines. A null value deletes
// the first matching key in that section.
BOOL WritePrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* fileName) {
  if (!section || !fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A line break would make a section or key of its own.
  for (const WCHAR* part : {section, key, value}) {
    if (part && std::u16string_view(part).find_first_of(u"\r\n") != std::u16string_view::npos) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  try {
    fs::path path = ProfilePath(fileName);
    fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The exclusive flock on the folder descriptor serializes writers that go through this
    // function, even for a file that does not exist yet. Unlock closes the descriptor on every
    // return path, which releases the lock.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    ::flock(folderFd, LOCK_EX);
    struct Unlock {
      int fd;
      ~Unlock() { ::close(fd); }
    } unlock{folderFd};

    std::string bytes;
    // A new file gets mode 0600. An existing one keeps its permission bits, and it must be a
    // readable regular file.
    mode_t mode = 0600;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
      auto read = ReadBytes(path);
      if (!read || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      bytes = std::move(*read);
      mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Empty bytes, as for a new file, are detected as UTF-8 without a mark.
    const Encoding encoding = DetectEncoding(bytes);
    const std::u16string text = plat::DecodeTextFileBytes(bytes);
    std::vector<std::u16string_view> lines = SplitLines(text);

    const std::u16string_view sect = Trim(section);
    const std::u16string_view name = key ? Trim(key) : std::u16string_view();
    std::vector<std::u16string> out;
    out.reserve(lines.size() + 2);
    bool inSection = false, sectionSeen = false, done = false;
    size_t lastKeyInSection = 0;  // position in out after which to insert
    for (auto line : lines) {
      if (auto n = SectionName(line)) {
        // Only the first header of the name matches. Later headers of that name are copied along
        // with their lines, unchanged.
        inSection = !sectionSeen && plat::EqualNoCase(*n, sect);
        if (inSection) {
          sectionSeen = true;
          if (!key) continue;  // section deleted
          out.emplace_back(line);
          lastKeyInSection = out.size();
          continue;
        }
        out.emplace_back(line);
        continue;
      }
      if (inSection) {
        if (!key) continue;
        auto k = ParseKeyLine(line);
        if (k && !done && plat::EqualNoCase(k->name, name)) {
          done = true;
          // The replacement keeps the key's spelling from the file and writes the value exactly as
          // passed, neither trimmed nor quoted.
          if (value) out.push_back(std::u16string(k->name) + u"=" + value);
          lastKeyInSection = out.size();
          continue;
        }
        // A non-blank line, comments included, moves the insertion point past itself; it is
        // out.size() + 1 because the line is pushed just below. Blank lines do not move it, so a
        // new key lands before the blank lines that end the section. Example: "[A]", "x=1", "",
        // "[B]" with A/y=2 becomes "[A]", "x=1", "y=2", "", "[B]".
        if (!Trim(line).empty()) lastKeyInSection = out.size() + 1;
      }
      out.emplace_back(line);
    }
    if (key && value && !done) {
      std::u16string entry = std::u16string(name) + u"=" + value;
      if (sectionSeen) {
        out.insert(out.begin() + ptrdiff_t(lastKeyInSection), entry);
      } else {
        // A missing section is appended at the end of the file, with the trimmed name as its
        // header.
        out.push_back(u"[" + std::u16string(sect) + u"]");
        out.push_back(entry);
      }
    }
    std::u16string joined;
    // Every line, the last one included, ends with CRLF, whatever line breaks the file had before.
    for (const auto& line : out) joined += line + u"\r\n";
    if (!plat::ReplaceFileContents(path, Encode(joined, encoding), mode, true)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

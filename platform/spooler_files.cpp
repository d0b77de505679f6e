// The spooler's state files, their lock, printer handles and record packing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <array>
#include <charconv>
#include <cstring>
#include <map>

#include "platform/debug.h"
#include "platform/filehandle.h"
#include "platform/folders.h"
#include "platform/spooler_internal.h"
#include "platform/text.h"

namespace plat::spool {

namespace {

// First word of every state file's header line; ParseRecord rejects a file whose header does not
// start with it.
constexpr std::string_view kMagic = "v350-spool";
constexpr int kVersion = 1;
// ReadWhole refuses any file larger than this: 64 MiB.
constexpr size_t kMaxStateFile = 64u << 20;

// The latest fault text for this thread. NoteDamaged and NoteSystemFault set it, StateLock's
// constructor clears it, and plat::SpoolerProblem returns it.
thread_local std::string t_problem;

// The header line without its newline: the magic, the version and the kind, separated by single
// spaces.
std::string Header(std::string_view kind) { return std::string(kMagic) + " " + std::to_string(kVersion) + " " + std::string(kind); }

// True when `rest`, the header past the magic and its space, names this
// version and the kind.
bool IsHeader(std::string_view rest, std::string_view kind) {
  // Formats kVersion into a local buffer so it can be compared without allocating. With version 1
  // and kind "machine", rest must be exactly "1 machine".
  char version[16];
  auto [end, ec] = std::to_chars(version, version + sizeof version, kVersion);
  const std::string_view number(version, size_t(end - version));
  return rest.size() == number.size() + 1 + kind.size() && rest.starts_with(number) && rest[number.size()] == ' ' &&
         rest.substr(number.size() + 1) == kind;
}

// Reads a regular file whole. Anything that is not a regular file, or that is larger than
// kMaxStateFile, is refused.
bool ReadWhole(int fd, std::string& out) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size_t(st.st_size) > kMaxStateFile) return false;
  // Room for the whole file and one more byte: a file that grew since fstat
  // shows, and the end comes with the next read.
  out.resize(size_t(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    // A full buffer means the file grew. The buffer doubles, capped one byte past the limit, so a
    // file that keeps growing fails at the size check.
    if (used == out.size()) {
      if (used > kMaxStateFile) return false;
      out.resize(std::min(2 * used, kMaxStateFile + 1));
    }
    const size_t want = out.size() - used;
    ssize_t n = ::read(fd, out.data() + used, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    used += size_t(n);
    if (size_t(n) < want) break;  // a regular file reads short only at its end
  }
  out.resize(used);
  return true;
}

// Writes every byte, retrying on EINTR and on short writes. A write that returns 0 is reported as
// ENOSPC, so errno always tells the cause.
bool WriteAll(int fd, const char* data, size_t size) {
  // If plat::InjectedWriteFault returns an errno value, the write fails with it and nothing is
  // written.
  if (const int fault = plat::InjectedWriteFault(fd)) return (errno = fault, false);
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Field names may contain only lowercase ASCII letters, digits and underscores; ParseRecord
// rejects a line with any other key.
bool ValidKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

void Record::Set(std::string key, std::u16string_view value) { Set(std::move(key), Utf16ToUtf8(value)); }

// Returns the first field with this key. Fields may repeat a key, and LoadTree reads repeated
// "key" and "value" fields in order.
const std::string* Record::Find(std::string_view key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

namespace {

// Texts are scanned a block at a time: a block without a character of
// interest is passed (or copied) whole.
constexpr size_t kScanBlock = 64;

// True when one of the block's characters is a backslash, a carriage return,
// a tab or a null, or (kNewline) a newline.
template <bool kNewline>
bool BlockHas(const char* p) {
#if defined(__SSE2__)
  // A matching byte sets every bit of its lane. The four 16-byte slices of the 64-byte block are
  // ORed together, and movemask tests the top bit of each byte. All kScanBlock bytes at p are
  // read.
  __m128i any = _mm_setzero_si128();
  for (size_t i = 0; i < kScanBlock; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i backslashOrReturn =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    const __m128i tabOrNull =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    __m128i hit = _mm_or_si128(backslashOrReturn, tabOrNull);
    if constexpr (kNewline) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    any = _mm_or_si128(any, hit);
  }
  return _mm_movemask_epi8(any) != 0;
#else
  unsigned char any = 0;
  for (size_t i = 0; i < kScanBlock; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    any |= (c == '\\') | (c == '\r') | (c == '\t') | (c == '\0') | (kNewline & (c == '\n'));
  }
  return any != 0;
#endif
}

// From `at`, past the whole blocks in which BlockHas finds nothing.
template <bool kNewline>
size_t PastPlainBlocks(std::string_view text, size_t at) {
  while (text.size() - at >= kScanBlock && !BlockHas<kNewline>(text.data() + at)) at += kScanBlock;
  // at stops at the first block that has something of interest, or where fewer than kScanBlock
  // bytes remain.
  return at;
}

}  // namespace

// Replaces backslash, newline, carriage return, tab and null with two-character escapes, so a
// value fits on one record line. Runs with nothing to escape are copied in one append. Example: a,
// tab, b becomes a, backslash, t, b.
void AppendEscaped(std::string& out, std::string_view text) {
  size_t plain = 0;  // the start of the stretch not yet copied
  size_t i = 0;
  while (i < text.size()) {
    // Skips whole 64-byte blocks with nothing to escape, then scans the next block, or the tail,
    // one byte at a time.
    i = PastPlainBlocks<true>(text, i);
    for (const size_t end = std::min(text.size(), i + kScanBlock); i < end; ++i) {
      const char* with;
      switch (text[i]) {
        case '\\': with = "\\\\"; break;
        case '\n': with = "\\n"; break;
        case '\r': with = "\\r"; break;
        case '\t': with = "\\t"; break;
        case '\0': with = "\\0"; break;
        default: continue;
      }
      out.append(text.data() + plain, i - plain).append(with);
      plain = i + 1;
    }
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

// Undoes AppendEscaped. It fails on a raw tab, carriage return or null, on a backslash at the very
// end, and on any unknown escape. A raw newline is copied unchanged.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  size_t plain = 0;  // the start of the stretch not yet copied
  size_t i = 0;
  while (i < text.size()) {
    // Newlines are not characters of interest here, so blocks whose only special bytes are
    // newlines are skipped.
    i = PastPlainBlocks<false>(text, i);
    for (const size_t end = std::min(text.size(), i + kScanBlock); i < end; ++i) {
      const char c = text[i];
      if (c == '\t' || c == '\r' || c == '\0') return false;
      if (c != '\\') continue;
      if (i + 1 == text.size()) return false;
      out.append(text.data() + plain, i - plain);
      switch (text[i + 1]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        default: return false;
      }
      // The escape's second character is consumed too. If it was the block's last byte, i passes
      // end, the for loop stops, and the outer loop resumes from there.
      plain = ++i + 1;  // an escape may end past the block
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  return true;
}

// Stores the path and reason in t_problem and writes a line to the debug output.
void NoteDamaged(const fs::path& path, std::string_view reason) {
  t_problem = path.string() + ": " + std::string(reason);
  std::string line = "spooler: damaged state file " + t_problem;
  OutputDebugStringA(line.c_str());
}

// Maps the errno of a failed open: space, quota and file-size errors become ERROR_DISK_FULL, and
// every other error becomes ERROR_ACCESS_DENIED.
DWORD FaultError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
}

void NoteSystemFault(const fs::path& path, int error, DWORD windowsError) {
  t_problem = path.string() + ": " + std::strerror(error);
  plat::SetLastErrorAt(windowsError, path, error);
}

// Used for bad file contents: records the reason, then sets ERROR_FILE_CORRUPT with the problem
// text as the last error.
void Problem(const fs::path& path, std::string_view reason) {
  NoteDamaged(path, reason);
  plat::SetLastErrorBecause(ERROR_FILE_CORRUPT, "damaged state file " + t_problem);
}

// Returns kMissing only when the file does not exist. Any other open failure, a read failure or a
// parse failure is kDamaged, with the reason in t_problem. O_NOFOLLOW makes the open fail when the
// last part of path is a symbolic link.
Load ReadRecord(const fs::path& path, std::string_view kind, Record& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Load::kMissing;
    Problem(path, "cannot be read");
    return Load::kDamaged;
  }
  std::string text;
  bool read = ReadWhole(fd, text);
  ::close(fd);
  if (!read) {
    Problem(path, "cannot be read or is too large");
    return Load::kDamaged;
  }
  std::string reason;
  if (!ParseRecord(text, kind, out, reason)) {
    Problem(path, reason);
    return Load::kDamaged;
  }
  return Load::kOk;
}

// The text is a header line followed by key=value lines, each ending in a newline, with every
// value escaped.
bool ParseRecord(std::string_view text, std::string_view kind, Record& out, std::string& reason) {
  size_t eol = text.find('\n');
  if (eol == std::string::npos) {
    reason = "no header line";
    return false;
  }
  std::string_view header(text.data(), eol);
  const size_t prefixSize = kMagic.size() + 1;
  if (!header.starts_with(kMagic) || header.size() < prefixSize || header[kMagic.size()] != ' ') {
    reason = "not a spool state file";
    return false;
  }
  // On a mismatch, a file of another version is reported differently from a file of another kind.
  if (!IsHeader(header.substr(prefixSize), kind)) {
    std::string_view rest = header.substr(prefixSize);
    int version = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), version);
    if (ec == std::errc() && version != kVersion)
      reason = "format version " + std::to_string(version) + " is not supported (this build reads " +
               std::to_string(kVersion) + ")";
    else
      reason = "expected a " + std::string(kind) + " record";
    return false;
  }
  out.kind = std::string(kind);
  out.fields.clear();
  out.fields.reserve(16);
  size_t pos = eol + 1;
  // Nothing after the header line is a valid record with no fields.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) {
      reason = "cut short (last line has no end)";
      return false;
    }
    std::string_view line(text.data() + pos, end - pos);
    size_t eq = line.find('=');
    std::string value;
    if (eq == std::string_view::npos || !ValidKey(line.substr(0, eq)) || !Unescape(line.substr(eq + 1), value)) {
      reason = "malformed line " + std::to_string(out.fields.size() + 2);
      return false;
    }
    out.fields.emplace_back(std::string(line.substr(0, eq)), std::move(value));
    pos = end + 1;
  }
  return true;
}

// kInPlace overwrites the existing bytes and truncates. kCreate fails with ERROR_ALREADY_EXISTS
// when the file exists, and removes a partly written file. Any other mode writes path plus ".new"
// and renames it over path, so readers see either the old file or the whole new one.
bool WriteRecord(const fs::path& path, const Record& record, Write how) {
  std::string text = Header(record.kind) + "\n";
  size_t size = text.size();
  // Size estimate: the key, '=', the value and a newline per field, plus an eighth more as room
  // for escapes.
  for (const auto& [k, v] : record.fields) size += k.size() + v.size() + 2;
  text.reserve(size + size / 8);
  for (const auto& [k, v] : record.fields) {
    text.append(k).append(1, '=');
    AppendEscaped(text, v);
    text += '\n';
  }
  if (how == Write::kInPlace) {
    // Same-length rewrites of a small file: no new inode, no rename.
    int fd = OpenPrivate(path, O_RDWR | O_CREAT);
    // A single pwrite at offset 0, where a short write counts as failure. ftruncate then drops any
    // tail left from earlier, longer contents.
    bool ok = fd >= 0 && ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size()) &&
              ::ftruncate(fd, off_t(text.size())) == 0;
    // close is attempted even after a failure, and a failed close also fails the write.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) NoteSystemFault(path, errno, ERROR_DISK_FULL);
    return ok;
  }
  if (how == Write::kCreate) {
    int fd = OpenPrivate(path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
      if (errno == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
      else NoteSystemFault(path, errno, FaultError(errno));
      return false;
    }
    bool ok = WriteAll(fd, text.data(), text.size());
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
      NoteSystemFault(path, errno, ERROR_DISK_FULL);
      ::unlink(path.c_str());
    }
    return ok;
  }
  // The temporary file sits in the same folder as path, so the rename stays within one filesystem.
  fs::path temp = path;
  temp += ".new";
  int fd = OpenPrivate(temp, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) {
    NoteSystemFault(temp, errno, FaultError(errno));
    return false;
  }
  bool ok = WriteAll(fd, text.data(), text.size());
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  NoteSystemFault(temp, errno, ERROR_DISK_FULL);
  ::unlink(temp.c_str());
  return false;
}

// Returns the byte offset where key's value would start in the text WriteRecord writes, or npos
// when key is absent. Example: with header length H and the fields "a=1" and "bb=x", the offset
// for "bb" is H+1+4+3 = H+8.
size_t ValueOffset(const Record& record, std::string_view key) {
  size_t at = Header(record.kind).size() + 1;
  for (const auto& [k, v] : record.fields) {
    at += k.size() + 1;
    if (k == key) return at;
    at += Escape(v).size() + 1;
  }
  return std::string::npos;
}

// Pads with zeros to ten digits, so a counter keeps one length as it grows: 42 becomes
// "0000000042". Ten digits hold every value up to 0xFFFFFFFF.
std::string FixedWidth(uint64_t value) {
  std::string digits = std::to_string(value);
  return digits.size() >= 10 ? digits : std::string(10 - digits.size(), '0') + digits;
}

bool GetText(const Record& r, std::string_view key, std::u16string& out) {
  const std::string* v = r.Find(key);
  if (!v) return false;
  out = Utf8ToUtf16(*v);
  return true;
}

// Accepts only text made entirely of decimal digits with a value no larger than max. Empty text,
// signs and spaces are refused.
bool GetNumber(const Record& r, std::string_view key, uint64_t& out, uint64_t max) {
  const std::string* v = r.Find(key);
  if (!v || v->empty()) return false;
  uint64_t value = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), value);
  if (ec != std::errc() || p != v->data() + v->size() || value > max) return false;
  out = value;
  return true;
}

std::string Hex(const BYTE* data, size_t size) {
  // The two digits of each byte value.
  static constexpr auto kPairs = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<char, 512> t{};
    for (int b = 0; b < 256; ++b) t[size_t(2 * b)] = digits[b >> 4], t[size_t(2 * b + 1)] = digits[b & 15];
    return t;
  }();
  std::string out(size * 2, '0');
  char* to = out.data();
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: their nibbles interleaved, each turned into
  // '0'..'9' or 'a'..'f'.
  const __m128i low = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), zero = _mm_set1_epi8('0'),
                letters = _mm_set1_epi8('a' - '0' - 10);
  // Each lane holds a nibble from 0 to 15. Adding '0' gives '0'..'9', and above 9 adding 'a' - '0'
  // - 10 more gives 'a'..'f'. Example: 12 becomes 48+12+39 = 99, which is 'c'.
  auto digits = [&](__m128i n) {
    return _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), letters));
  };
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // The 16-bit shift carries bits across bytes, and masking with 0x0F keeps only each byte's
    // high nibble. For 0xAB, hi is 10 and lo is 11, which interleave to 'a','b'.
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low), lo = _mm_and_si128(v, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), digits(_mm_unpacklo_epi8(hi, lo)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i + 16), digits(_mm_unpackhi_epi8(hi, lo)));
  }
#endif
  // The remaining bytes are done here, or every byte when SSE2 is not available.
  for (; i < size; ++i) std::memcpy(to + 2 * i, &kPairs[size_t(2 * data[i])], 2);
  return out;
}

// Reads upper- or lowercase hex, and fails on odd-length text. out is resized first, so after a
// failure it holds partial bytes.
bool Unhex(std::string_view text, std::vector<BYTE>& out) {
  if (text.size() % 2) return false;
  // Each character's value, 0xFF for one that is not a hex digit.
  static constexpr auto kNibble = [] {
    std::array<BYTE, 256> t{};
    t.fill(0xFF);
    for (int c = 0; c < 10; ++c) t['0' + c] = BYTE(c);
    for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = BYTE(10 + c);
    return t;
  }();
  out.resize(text.size() / 2);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // bad collects every nibble that was looked up. A non-digit's 0xFF pushes it to 16 or more, so
  // bad < 16 means every character was a hex digit.
  BYTE bad = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Eight bytes from sixteen characters at a time: each character's value as
  // a digit (c - '0') or a letter of either case ((c | 0x20) - 'a' + 10),
  // then the pairs joined.
  __m128i wrong = _mm_setzero_si128();
  const __m128i nine = _mm_set1_epi8(9), five = _mm_set1_epi8(5);
  for (; i + 8 <= out.size(); i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i l = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    // Compared as unsigned bytes, d equals min(d, 9) only when d is 0..9, because characters below
    // '0' wrap to large values. The same test on l with 5 accepts only 'a'..'f' or 'A'..'F'.
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, five), l);
    wrong = _mm_or_si128(wrong, _mm_andnot_si128(_mm_or_si128(isDigit, isLetter), _mm_set1_epi8(-1)));
    const __m128i n =
        _mm_or_si128(_mm_and_si128(isDigit, d), _mm_and_si128(isLetter, _mm_add_epi8(l, _mm_set1_epi8(10))));
    // Little-endian pairs: the first digit in the low byte of each 16 bits.
    const __m128i joined =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(n, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(n, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.data() + i), _mm_packus_epi16(joined, joined));
  }
  // The scalar tail runs only when every character in the SSE2 blocks was a hex digit.
  if (_mm_movemask_epi8(wrong) != 0) return false;
#endif
  for (; i < out.size(); ++i) {
    const BYTE hi = kNibble[in[2 * i]], lo = kNibble[in[2 * i + 1]];
    bad |= BYTE(hi | lo);
    out[i] = BYTE(hi << 4 | (lo & 15));
  }
  return bad < 16;
}

// Applies Unhex's character test without producing any bytes.
bool IsHex(std::string_view text) {
  if (text.size() % 2) return false;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
#if defined(__SSE2__)
  // Unhex's test of each character, sixteen at a time, without the values.
  __m128i wrong = _mm_setzero_si128();
  const __m128i nine = _mm_set1_epi8(9), five = _mm_set1_epi8(5);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i l = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i ok = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d), _mm_cmpeq_epi8(_mm_min_epu8(l, five), l));
    wrong = _mm_or_si128(wrong, _mm_andnot_si128(ok, _mm_set1_epi8(-1)));
  }
  if (_mm_movemask_epi8(wrong) != 0) return false;
#endif
  for (; i < text.size(); ++i) {
    const unsigned char c = in[i];
    if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))) return false;
  }
  return true;
}

bool GetHex(const Record& r, std::string_view key, std::vector<BYTE>& out) {
  const std::string* v = r.Find(key);
  if (!v) return false;
  return Unhex(*v, out);
}

// Lists the names in folder that end with suffix and are longer than it, in readdir's order. A
// folder that cannot be opened gives an empty list.
void ListNames(const fs::path& folder, std::string_view suffix, std::vector<std::string>& out) {
  out.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;  // no folder: nothing there
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() > suffix.size() && name.ends_with(suffix)) out.emplace_back(name);
  }
  ::closedir(dir);
}

// Turns a name into a file name. It is uppercased with ToUpper, so names that differ only in case
// share one file. Every byte other than an ASCII letter, digit, '_' or '-' becomes %XX, so "Lab 2"
// becomes "LAB%202", and an empty name becomes "%". A key longer than 180 characters keeps its
// first 160, then "~" and a 64-bit hash of the whole key in hex.
std::string FileKey(std::u16string_view name) {
  std::string utf8 = Utf16ToUtf8(ToUpper(name));
  std::string out;
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += char(c);
    } else {
      static const char digits[] = "0123456789ABCDEF";
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  if (out.empty()) out += '%';
  if (out.size() > 180) {
    // Long names keep a prefix and a hash of the whole key.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : out) h = (h ^ c) * 1099511628211ull;
    char tail[24];
    auto [p, ec] = std::to_chars(tail, tail + sizeof tail, h, 16);
    out = out.substr(0, 160) + "~" + std::string(tail, p);
  }
  return out;
}

// The file is created with mode 0600, and the open fails when the last part of path is a symbolic
// link.
int OpenPrivate(const fs::path& path, int flags) {
  return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Builds the spool folder tree and its FORMAT record. A process remembers the spool path it last
// set up, so later calls return at once while that path is unchanged and FORMAT still exists.
bool EnsureSpool() {
  static std::mutex mutex;
  static std::string checked;
  fs::path spool = SpoolFolder();
  std::lock_guard<std::mutex> guard(mutex);
  if (checked == spool.string() && fs::exists(spool / "FORMAT")) return true;
  for (const auto& f : {spool, spool / "printers", spool / "ports", spool / "forms", spool / "monitors"}) {
    // errno is cleared first, so a failure that leaves errno unset is reported as EACCES.
    errno = 0;
    if (!MakePrivateFolder(f)) {
      NoteSystemFault(f, errno ? errno : EACCES, ERROR_PATH_NOT_FOUND);
      return false;
    }
  }
  fs::path format = spool / "FORMAT";
  Record r;
  switch (ReadRecord(format, "machine", r)) {
    case Load::kOk:
      break;
    case Load::kMissing: {
      // Another process may create it at the same moment: the same bytes.
      Record fresh;
      fresh.kind = "machine";
      if (!WriteRecord(format, fresh)) return false;
      break;
    }
    case Load::kDamaged:
      // A damaged FORMAT stops the setup, with the reason left by ReadRecord.
      return false;
  }
  // The path is remembered only after every step succeeded.
  checked = spool.string();
  return true;
}

fs::path PrintersFolder() { return SpoolFolder() / "printers"; }
fs::path PrinterFolder(std::u16string_view name) { return PrintersFolder() / FileKey(name); }
fs::path PortsFolder() { return SpoolFolder() / "ports"; }
fs::path FormsFolder() { return SpoolFolder() / "forms"; }
fs::path MonitorsFolder() { return SpoolFolder() / "monitors"; }

// Takes an exclusive flock on the spool's "lock" file and holds it until the destructor closes the
// descriptor. On failure the reason is in t_problem and the last error.
StateLock::StateLock() {
  // Each call that takes the lock reports its own fault.
  t_problem.clear();
  if (!EnsureSpool()) return;
  fd_ = OpenPrivate(SpoolFolder() / "lock", O_RDWR | O_CREAT);
  if (fd_ < 0) {
    NoteSystemFault(SpoolFolder() / "lock", errno, ERROR_ACCESS_DENIED);
    return;
  }
  // flock waits while another holder has the lock; a wait interrupted by a signal is retried.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      NoteSystemFault(SpoolFolder() / "lock", errno, ERROR_ACCESS_DENIED);
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

StateLock::~StateLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

// Returns the counter's current value, 1 for a new name, and stores the next one. Values are
// fixed-width and written in place. Example: a stored "0000000007" returns 7 and writes
// "0000000008". From 0xFFFFFFF0 upward the next value written is 1.
bool NextCounter(std::string_view name, uint64_t& out) {
  fs::path path = SpoolFolder() / "counters";
  Record r;
  // A missing counters file starts empty.
  if (ReadRecord(path, "counters", r) == Load::kDamaged) return false;
  r.kind = "counters";
  uint64_t next = 1;
  std::string key(name);
  // A stored counter that is 0, is not a number, or exceeds 0xFFFFFFFF makes the file damaged.
  if (r.Find(key) && (!GetNumber(r, key, next, 0xFFFFFFFFu) || next == 0)) {
    Problem(path, "bad counter " + key);
    return false;
  }
  out = next;
  Record w;
  w.kind = "counters";
  bool present = false;
  for (const auto& [k, v] : r.fields) {
    present = present || k == key;
    // All fields are copied in their order, and only this name's value changes.
    w.Set(k, k == key ? FixedWidth(next >= 0xFFFFFFF0u ? 1 : next + 1) : v);
  }
  // A new name is appended with 2 stored, since 1 has just been returned.
  if (!present) w.Set(key, FixedWidth(next + 1));
  return WriteRecord(path, w, Write::kInPlace);
}

// ---- Handles ---------------------------------------------------------------

namespace {
std::mutex g_handlesMutex;
std::map<uintptr_t, std::shared_ptr<Handle>> g_handles;
uintptr_t g_nextHandle = 1;
}  // namespace

// Handle values step by 16 with 0x2 in the low bits: the first is 0x12, the next 0x22. The counter
// only grows, so a value is not handed out twice.
HANDLE AddHandle(std::shared_ptr<Handle> handle) {
  std::lock_guard<std::mutex> guard(g_handlesMutex);
  uintptr_t value = (g_nextHandle++ << 4) | 0x2;  // never 0 or -1, never reused, never a kernel handle
  g_handles.emplace(value, std::move(handle));
  return reinterpret_cast<HANDLE>(value);
}

// Takes the handle out of the table. The object itself lives on while other shared_ptr copies,
// such as one returned by FindHandle, still exist.
std::shared_ptr<Handle> RemoveHandle(HANDLE h) {
  std::lock_guard<std::mutex> guard(g_handlesMutex);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(h));
  if (it == g_handles.end()) return nullptr;
  auto handle = std::move(it->second);
  g_handles.erase(it);
  return handle;
}

std::shared_ptr<Handle> FindHandle(HANDLE h) {
  std::lock_guard<std::mutex> guard(g_handlesMutex);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(h));
  return it == g_handles.end() ? nullptr : it->second;
}

// Like FindHandle, but a handle of another kind is refused too, with ERROR_INVALID_HANDLE as the
// last error.
std::shared_ptr<Handle> FindPrinterHandle(HANDLE h) {
  auto handle = FindHandle(h);
  if (!handle || handle->kind != HandleKind::kPrinter) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return handle;
}

// ---- Packing ---------------------------------------------------------------

void* Packer::Block(const void* data, size_t size, size_t align) {
  // Rounds used_ up to a multiple of align, so used_ 13 with align 8 becomes 16. With no buffer
  // nothing is copied and null is returned, so the same calls can measure the size.
  used_ = (used_ + align - 1) / align * align;
  void* at = buffer_ ? buffer_ + used_ : nullptr;
  if (at && size) std::memcpy(at, data, size);
  used_ += size;
  return at;
}

WCHAR* Packer::Str(std::u16string_view text) {
  // Strings start at an even offset from buffer_: used_ 13 becomes 14. The terminating null is
  // counted, so "ab" takes 6 bytes.
  used_ = (used_ + 1) & ~size_t(1);
  WCHAR* at = buffer_ ? reinterpret_cast<WCHAR*>(buffer_ + used_) : nullptr;
  if (at) {
    if (!text.empty()) std::memcpy(at, text.data(), text.size() * sizeof(WCHAR));
    at[text.size()] = 0;
  }
  used_ += (text.size() + 1) * sizeof(WCHAR);
  return at;
}

}  // namespace plat::spool

// Returns a copy of the calling thread's latest fault text; it is empty when nothing has been
// noted since StateLock last cleared it.
std::string plat::SpoolerProblem() { return spool::t_problem; }

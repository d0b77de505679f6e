/*
 * Parses the print host's line-based page description into job settings and per-page lists of
 * objects. ParsePageDescription handles a leading byte order mark, cuts the text into lines, hands
 * each line to Tokenize, and dispatches on its lower-cased first word; Number, Color and CallNamed
 * each check one field. All settings must come before the first page, and every object needs a
 * page before it. The first malformed line stops parsing with "line N: " and a reason, and leaves
 * *out untouched.
 */
#include "tools/printhost/pagedesc.h"

#include <cctype>
#include <charconv>

#include "platform/profile.h"
#include "platform/text.h"

namespace plat::unidrv {
namespace {

// `quoted` records whether the token was written in double quotes, so `text` can insist that its
// run was quoted.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line at white space; a double-quoted token keeps its spaces.
bool Tokenize(std::string_view line, std::vector<Token>* out, std::string* why) {
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    // '#' opens a comment only where a token would start; inside an unquoted or quoted token it is
    // kept as a character.
    if (line[i] == '#') break;
    Token t;
    if (line[i] == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // A backslash at the very end leaves `closed` false, so the line is reported as
          // unterminated text.
          if (i >= line.size()) break;
          char e = line[i++];
          if (e == 'u') {
            if (i + 4 > line.size()) {
              *why = "bad \\u escape";
              return false;
            }
            unsigned v = 0;
            auto r = std::from_chars(line.data() + i, line.data() + i + 4, v, 16);
            if (r.ec != std::errc() || r.ptr != line.data() + i + 4) {
              *why = "bad \\u escape";
              return false;
            }
            t.text += plat::Utf16ToUtf8(std::u16string(1, char16_t(v)));
            i += 4;
          } else {
            t.text += e;
          }
          continue;
        }
        t.text += c;
      }
      if (!closed) {
        *why = "unterminated text";
        return false;
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) t.text += line[i++];
    }
    out->push_back(std::move(t));
  }
  return true;
}

// The whole token must be a decimal within plus or minus 1,000,000; "12px" and "1e3" are rejected.
bool Number(const std::string& s, LONG* v) {
  long long x = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), x, 10);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || x < -1000000 || x > 1000000) return false;
  *v = LONG(x);
  return true;
}

// Exactly six hex digits, so "ff0000" gives 0xFF0000 and "f00" fails.
bool Color(const std::string& s, ULONG* v) {
  if (s.size() != 6) return false;
  unsigned x = 0;
  auto r = std::from_chars(s.data(), s.data() + 6, x, 16);
  if (r.ec != std::errc() || r.ptr != s.data() + 6) return false;
  *v = x;
  return true;
}

// Unlike the words and options, call names match case-sensitively.
bool CallNamed(const std::string& s, DrawCall* c) {
  static const std::pair<const char*, DrawCall> kCalls[] = {
      {"BitBlt", DrawCall::BitBlt},           {"CopyBits", DrawCall::CopyBits},
      {"StretchBlt", DrawCall::StretchBlt},   {"StretchBltROP", DrawCall::StretchBltROP},
      {"TransparentBlt", DrawCall::TransparentBlt}, {"AlphaBlend", DrawCall::AlphaBlend},
      {"FillPath", DrawCall::FillPath},       {"StrokePath", DrawCall::StrokePath},
      {"StrokeAndFillPath", DrawCall::StrokeAndFillPath}, {"LineTo", DrawCall::LineTo},
      {"TextOut", DrawCall::TextOut}};
  for (auto& [name, call] : kCalls)
    if (s == name) {
      *c = call;
      return true;
    }
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool ParsePageDescription(std::string_view text, PageDescription* out, std::string* error) {
  PageDescription d;
  int lineNo = 0;
  size_t at = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  // Windows editors start their files with a byte order mark: UTF-8's is
  // skipped, and UTF-16 is read as such.
  std::string decoded;
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    // UTF-16 needs an even byte count, BOM included, before it is decoded.
    if (text.size() % 2) {
      if (error) *error = "the UTF-16 text ends in half a character";
      return false;
    }
    decoded = plat::Utf16ToUtf8(plat::DecodeTextFileBytes(text));
    text = decoded;
  }
  // `<=` lets a last line without a newline be read; the breaks at `end == text.size()` stop after
  // it, including the empty piece after a final newline.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A NUL byte usually means UTF-16 text without a byte order mark.
    if (line.find('\0') != std::string_view::npos) return fail("a NUL byte: the description is not UTF-8 text");
    std::vector<Token> t;
    std::string why;
    if (!Tokenize(line, &t, &why)) return fail(why);
    if (t.empty()) {
      // Empty and comment-only lines are skipped without ending the loop unless they are the last.
      if (end == text.size()) break;
      continue;
    }
    std::string word = Lower(t[0].text);
    if (word == "set") {
      if (!d.pages.empty()) return fail("settings come before the first page");
      if (t.size() < 3) return fail("set needs a name and a value");
      Setting s;
      s.line = lineNo;
      std::string name = Lower(t[1].text);
      // The prefix is checked after lower-casing, so "Back.Foo" gives side 1 and the name "foo".
      if (name.rfind("front.", 0) == 0) {
        s.side = 0;
        name = name.substr(6);
      } else if (name.rfind("back.", 0) == 0) {
        s.side = 1;
        name = name.substr(5);
      }
      s.name = name;
      // Values keep their case and quoting is dropped.
      for (size_t i = 2; i < t.size(); ++i) s.args.push_back(t[i].text);
      d.settings.push_back(std::move(s));
    } else if (word == "page") {
      if (t.size() != 1) return fail("page takes nothing");
      d.pages.emplace_back();
    } else if (word == "image" || word == "text" || word == "rect" || word == "line") {
      if (d.pages.empty()) return fail("an object needs a page first");
      PageObject o;
      o.line = lineNo;
      size_t next = 0;
      if (word == "image") {
        o.type = PageObject::Type::Image;
        // The file is token 5 whether or not it was quoted.
        if (t.size() < 6 || !Number(t[1].text, &o.x) || !Number(t[2].text, &o.y) || !Number(t[3].text, &o.w) ||
            !Number(t[4].text, &o.h) || o.w <= 0 || o.h <= 0)
          return fail("image needs X Y W H FILE");
        o.file = t[5].text;
        next = 6;
      } else if (word == "text") {
        o.type = PageObject::Type::Text;
        LONG pts = 0;
        // Size must be 1 to 500 points.
        if (t.size() < 6 || !Number(t[1].text, &o.x) || !Number(t[2].text, &o.y) || !Number(t[3].text, &pts) ||
            pts <= 0 || pts > 500 || !Color(t[4].text, &o.colour) || !t[5].quoted)
          return fail("text needs X Y SIZE RRGGBB \"TEXT\"");
        o.points = int(pts);
        o.text = plat::Utf8ToUtf16(t[5].text);
        // Malformed UTF-8 (text saved in a legacy code page) would print as
        // replacement characters.
        if (plat::Utf16ToUtf8(o.text) != t[5].text) return fail("the text is not UTF-8: save the description as UTF-8");
        // The limit counts UTF-16 units, not bytes.
        if (o.text.size() > 4096) return fail("text is too long");
        next = 6;
      } else {
        o.type = word == "rect" ? PageObject::Type::Rect : PageObject::Type::Line;
        if (t.size() < 6 || !Number(t[1].text, &o.x) || !Number(t[2].text, &o.y) || !Number(t[3].text, &o.w) ||
            !Number(t[4].text, &o.h) || !Color(t[5].text, &o.colour))
          return fail(word == "rect" ? "rect needs X Y W H RRGGBB" : "line needs X1 Y1 X2 Y2 RRGGBB");
        if (o.type == PageObject::Type::Rect && (o.w <= 0 || o.h <= 0)) return fail("rect needs a positive size");
        if (o.type == PageObject::Type::Line) {
          o.w -= o.x;
          o.h -= o.y;
        }
        next = 6;
      }
      // Options may come in any order; a repeated one overwrites the earlier value.
      while (next < t.size()) {
        std::string opt = Lower(t[next].text);
        // For non-text objects "glyphs" falls through to the unknown-option error.
        if (opt == "glyphs" && o.type == PageObject::Type::Text) {
          o.glyphs = true;
          ++next;
        } else if (opt == "call" && next + 1 < t.size()) {
          if (!CallNamed(t[next + 1].text, &o.call)) return fail("unknown drawing call " + t[next + 1].text);
          next += 2;
        } else if (opt == "rop" && next + 1 < t.size()) {
          unsigned v = 0;
          const std::string& s = t[next + 1].text;
          // The byte is read as hex without a prefix, e.g. "CC" gives 204; values above FF fail.
          auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
          if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 0xFF) return fail("rop needs a hex byte");
          o.rop = int(v);
          next += 2;
        } else if (opt == "width" && next + 1 < t.size()) {
          // Width is accepted on any object, from 1 to 200.
          if (!Number(t[next + 1].text, &o.width) || o.width < 1 || o.width > 200) return fail("bad width");
          next += 2;
        } else if (opt == "transparent" && next + 1 < t.size()) {
          ULONG c = 0;
          if (!Color(t[next + 1].text, &c)) return fail("transparent needs RRGGBB");
          // Stored as long long so that -1 can still mean no transparent colour.
          o.transparent = c;
          next += 2;
        } else {
          return fail("unknown option " + t[next].text);
        }
      }
      d.pages.back().push_back(std::move(o));
    } else {
      return fail("unknown word " + t[0].text);
    }
    if (end == text.size()) break;
  }
  // Settings alone are not enough, and the error then names the last line read.
  if (d.pages.empty()) return fail("the description has no page");
  *out = std::move(d);
  return true;
}

}  // namespace plat::unidrv

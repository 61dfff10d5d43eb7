// A small terminal for the renderer's tests and fuzzing: it understands the sequences a terminal
// of a given kind offers and nothing else, complaining about every other one. It wraps and
// scrolls like a real one (at once, or only at the next character where the terminal waits),
// unless autowrap is turned off, so a write that would make a real terminal scroll shows up.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal_profile.h"
#include "console/terminfo.h"

// One piece of terminal output: a character, a control byte, or an escape sequence.
struct TerminalToken {
  enum Kind { kText, kControl, kEscape, kCsi, kCutOff } kind = kText;
  std::string bytes;          // as sent
  std::string function;       // kControl: "CR", "LF", "BS", "BEL" or "C0 n"; kEscape: "ESC7"; kCsi: final with
                              // its private marker and intermediates ("H", "?h", " q")
  std::vector<int> parameters;  // kCsi: -1 where left out
};

// Splits output into tokens; `utf8` says whether characters are UTF-8 or single bytes.
inline std::vector<TerminalToken> terminal_tokens(std::string_view bytes, bool utf8) {
  std::vector<TerminalToken> out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    TerminalToken t;
    if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t j = i + 2;
      std::string marker;
      if (j < bytes.size() && bytes[j] == '?') marker = "?", ++j;
      std::string number;
      bool any = false;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
        any = true;
        if (bytes[j] == ';') {
          t.parameters.push_back(number.empty() ? -1 : std::stoi(number));
          number.clear();
        } else {
          number.push_back(bytes[j]);
        }
        ++j;
      }
      if (any) t.parameters.push_back(number.empty() ? -1 : std::stoi(number));
      std::string intermediates;
      while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2F) intermediates.push_back(bytes[j++]);
      if (j == bytes.size()) {
        t.kind = TerminalToken::kCutOff;
        t.bytes = std::string(bytes.substr(i));
        out.push_back(t);
        return out;
      }
      t.kind = TerminalToken::kCsi;
      t.function = intermediates + marker + bytes[j];
      t.bytes = std::string(bytes.substr(i, j + 1 - i));
      i = j + 1;
    } else if (b == 0x1B && i + 1 < bytes.size()) {
      t.kind = TerminalToken::kEscape;
      t.function = std::string("ESC") + bytes[i + 1];
      t.bytes = std::string(bytes.substr(i, 2));
      i += 2;
    } else if (b < 0x20 || b == 0x7F) {
      t.kind = TerminalToken::kControl;
      t.function = b == '\r' ? "CR" : b == '\n' ? "LF" : b == '\b' ? "BS" : b == 7 ? "BEL" : "C0 " + std::to_string(b);
      t.bytes = std::string(1, static_cast<char>(b));
      ++i;
    } else {
      std::size_t length = 1;
      if (utf8 && b >= 0xC0) length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      t.kind = TerminalToken::kText;
      t.bytes = std::string(bytes.substr(i, std::min(length, bytes.size() - i)));
      i += length;
    }
    out.push_back(t);
  }
  return out;
}

// The name under which a terminal offers a token's function: SGR once per parameter ("SGR 31"),
// private modes with their number ("?25h"), the rest by their final.
inline std::vector<std::string> offered_names(const TerminalToken& t) {
  if (t.kind == TerminalToken::kControl || t.kind == TerminalToken::kEscape) return {t.function};
  if (t.kind != TerminalToken::kCsi) return {};
  if (t.function == "m") {
    std::vector<std::string> names;
    if (t.parameters.empty()) names.push_back("SGR 0");
    for (int p : t.parameters) names.push_back("SGR " + std::to_string(p < 0 ? 0 : p));
    return names;
  }
  if (t.function == "?h" || t.function == "?l") {
    std::vector<std::string> names;
    for (int p : t.parameters) names.push_back("?" + std::to_string(p) + t.function.substr(1));
    return names;
  }
  if (t.function == "J") return {"J" + std::to_string(t.parameters.empty() || t.parameters[0] < 0 ? 0 : t.parameters[0])};
  return {t.function};
}

// What kind of terminal: its character set and the sequences it understands.
struct TerminalKind {
  bool utf8 = true;
  std::set<std::string> offered;  // names as offered_names gives them
  bool automatic_margins = true;  // writing past the last column wraps
  bool late_wrap = true;          // ... only when the next character comes
  bool c1_bytes = false;          // single bytes 0x80-0x9F are C1 controls (ISO 8859), not glyphs
};

// The problem with a text token a terminal of the kind would not show as one character: invalid
// UTF-8 (a bad continuation, an overlong form, a surrogate, past U+10FFFF), a C1 control (U+0080 to
// U+009F, or its byte where single bytes hold C1); empty for a character.
inline std::string text_token_problem(std::string_view bytes, const TerminalKind& kind) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (!kind.utf8) return kind.c1_bytes && lead >= 0x80 && lead <= 0x9F ? "a C1 control byte" : "";
  if (lead < 0x80) return "";
  const std::size_t length = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5                     ? 4
                                                                               : 0;
  if (length == 0 || bytes.size() != length) return "invalid UTF-8";
  std::uint32_t cp = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c & 0xC0u) != 0x80u) return "invalid UTF-8";
    cp = cp << 6 | (c & 0x3Fu);
  }
  const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return "invalid UTF-8";
  if (cp >= 0x80 && cp <= 0x9F) return "a C1 control";
  return "";
}

// The sequences of an xterm-compatible terminal that the renderer may use.
inline TerminalKind xterm_kind() {
  TerminalKind kind;
  for (const char* name : {"CR", "LF", "BS", "BEL", "ESC7", "ESC8", "ESCM", "H", "A", "B", "C", "D", "G", "d", "X", "J2",
                           "@", "?25h", "?25l", "?7h", "?7l", "?2004h", "?2004l", " q"})
    kind.offered.insert(name);
  for (int code : {0, 1, 5, 25}) kind.offered.insert("SGR " + std::to_string(code));
  for (int code = 30; code <= 37; ++code)
    for (int base : {0, 10, 60}) kind.offered.insert("SGR " + std::to_string(code + base));
  return kind;
}

// A caller's ANSI-BBS terminal: code page 437 bytes, CUP, the four relative moves, ED 2, EL, SGR 0,
// 1, 5, 30-37 and 40-47, the cursor's show and hide, CR, LF, BS and BEL, and nothing else. It wraps
// as soon as its last column is written.
inline TerminalKind ansi_bbs_kind() {
  TerminalKind kind;
  kind.utf8 = false;
  for (const char* name : {"CR", "LF", "BS", "BEL", "H", "A", "B", "C", "D", "J2", "K", "?25h", "?25l"})
    kind.offered.insert(name);
  for (int code : {0, 1, 5}) kind.offered.insert("SGR " + std::to_string(code));
  for (int code = 30; code <= 37; ++code) {
    kind.offered.insert("SGR " + std::to_string(code));
    kind.offered.insert("SGR " + std::to_string(code + 10));
  }
  kind.late_wrap = false;
  return kind;
}

struct EmulatedCell {
  std::string glyph = " ";
  int foreground = 39, background = 49;  // SGR codes as they stand
  bool bold = false, blink = false;
};

struct TerminalEmulator {
  TerminalKind kind;
  int columns, rows;
  std::vector<EmulatedCell> cells;
  int x = 1, y = 1;  // the cursor
  bool pending_wrap = false;
  bool autowrap = true;
  bool cursor_visible = true;
  bool bracketed_paste = false;
  int cursor_shape = 0;
  int scrolls = 0;
  EmulatedCell pen;  // the colors the next character is written in
  struct Saved {
    int x, y;
    EmulatedCell pen;
  } saved{1, 1, {}};
  std::vector<std::string> complaints;

  TerminalEmulator(int c, int r, TerminalKind k = xterm_kind())
      : kind(std::move(k)), columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}

  EmulatedCell& at(int column, int row) { return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)]; }
  EmulatedCell blank() const { return EmulatedCell{" ", 39, pen.background, false, false}; }

  void scroll() {
    ++scrolls;
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.resize(static_cast<std::size_t>(columns * rows), blank());
  }
  void line_feed() {
    if (y == rows)
      scroll();
    else
      ++y;
  }
  void put(const std::string& glyph) {
    if (pending_wrap) {
      x = 1;
      line_feed();
      pending_wrap = false;
    }
    EmulatedCell cell = pen;
    cell.glyph = glyph;
    at(x, y) = cell;
    if (x < columns) {
      ++x;
    } else if (autowrap && kind.automatic_margins) {
      if (kind.late_wrap) {
        pending_wrap = true;
      } else {
        x = 1;
        line_feed();
      }
    }
  }
  void move(int column, int row) {
    x = std::clamp(column, 1, columns);
    y = std::clamp(row, 1, rows);
    pending_wrap = false;
  }
  void sgr(std::vector<int> p) {
    if (p.empty()) p.push_back(0);
    for (int code : p) {
      if (code <= 0) pen = EmulatedCell{" ", 39, 49, false, false};
      else if (code == 1) pen.bold = true;
      else if (code == 5 || code == 25) pen.blink = code == 5;
      else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) pen.foreground = code;
      else if (code >= 40 && code <= 47) pen.background = code;
      else complaints.push_back("SGR " + std::to_string(code));
    }
  }
  void csi(const TerminalToken& t) {
    const std::vector<int>& p = t.parameters;
    auto arg = [&p](std::size_t i) { return i < p.size() && p[i] > 0 ? p[i] : 1; };
    const std::string& f = t.function;
    if (f == "?h" || f == "?l") {
      for (int mode : p) {
        if (mode == 7) autowrap = f == "?h";
        else if (mode == 25) cursor_visible = f == "?h";
        else if (mode == 2004) bracketed_paste = f == "?h";
        else complaints.push_back("private mode " + t.bytes.substr(1));
      }
      return;
    }
    if (f == " q") {
      cursor_shape = p.empty() || p[0] < 0 ? 0 : p[0];
      return;
    }
    if (f.size() != 1) {
      complaints.push_back("CSI " + t.bytes.substr(1));
      return;
    }
    switch (f[0]) {
      case 'H': move(arg(1), arg(0)); return;
      case 'A': move(x, y - arg(0)); return;
      case 'B': move(x, y + arg(0)); return;
      case 'C': move(x + arg(0), y); return;
      case 'D': move(x - arg(0), y); return;
      case 'G': move(arg(0), y); return;
      case 'd': move(x, arg(0)); return;
      case 'K':
        if (!p.empty() && p[0] > 0) break;
        for (int c = x; c <= columns; ++c) at(c, y) = blank();
        pending_wrap = false;
        return;
      case 'X':
        for (int c = x; c < x + arg(0) && c <= columns; ++c) at(c, y) = blank();
        pending_wrap = false;
        return;
      case '@':
        for (int c = columns; c >= x + arg(0); --c) at(c, y) = at(c - arg(0), y);
        for (int c = x; c < x + arg(0) && c <= columns; ++c) at(c, y) = blank();
        pending_wrap = false;
        return;
      case 'J': {
        const int mode = p.empty() || p[0] < 0 ? 0 : p[0];
        const std::size_t from = mode == 2 ? 0 : static_cast<std::size_t>((y - 1) * columns + x - 1);
        if (mode == 0 || mode == 2) {
          for (std::size_t i = from; i < cells.size(); ++i) cells[i] = blank();
          return;
        }
        break;
      }
      case 'm': sgr(p); return;
    }
    complaints.push_back("CSI " + t.bytes.substr(1));
  }
  void escape(const TerminalToken& t) {
    if (t.function == "ESC7") {
      saved = {x, y, pen};
    } else if (t.function == "ESC8") {
      move(saved.x, saved.y);
      pen = saved.pen;
    } else if (t.function == "ESCM") {
      if (y == 1) complaints.push_back("reverse index at the top scrolls");
      move(x, y - 1);
    } else {
      complaints.push_back("escape " + t.function);
    }
  }
  void feed(std::string_view bytes) {
    for (const TerminalToken& t : terminal_tokens(bytes, kind.utf8)) {
      for (const std::string& name : offered_names(t))
        if (!kind.offered.contains(name)) complaints.push_back("not offered: " + name);
      switch (t.kind) {
        case TerminalToken::kText:
          if (const std::string problem = text_token_problem(t.bytes, kind); !problem.empty())
            complaints.push_back(problem + " sent as text");
          put(t.bytes);
          break;
        case TerminalToken::kCutOff: complaints.push_back("cut-off sequence"); break;
        case TerminalToken::kCsi: csi(t); break;
        case TerminalToken::kEscape: escape(t); break;
        case TerminalToken::kControl:
          if (t.function == "CR") move(1, y);
          else if (t.function == "LF") line_feed(), pending_wrap = false;
          else if (t.function == "BS") move(x - 1, y);
          else if (t.function != "BEL") complaints.push_back("raw control byte " + t.function);
          break;
      }
    }
  }
};

// A terminal of the kind the terminal database describes as `name`: the sequences found in its
// capabilities (each parameter of SGR on its own), its margins; false when the database lacks it.
inline bool kind_of_entry(const char* name, bool utf8, TerminalKind& kind) {
  if (!terminfo_load(name)) return false;
  kind = TerminalKind{};
  kind.utf8 = utf8;
  struct Sample {
    const char* capability;
    int first, second;
  };
  std::vector<Sample> samples = {
      {"cup", 4, 9},  {"cuu", 3, 0},  {"cud", 3, 0},  {"cuf", 3, 0},   {"cub", 3, 0},   {"cuu1", 0, 0}, {"cud1", 0, 0},
      {"cuf1", 0, 0}, {"cub1", 0, 0}, {"hpa", 9, 0},  {"vpa", 9, 0},   {"ech", 5, 0},   {"ich", 1, 0},  {"ich1", 0, 0},
      {"ri", 0, 0},   {"sc", 0, 0},   {"rc", 0, 0},   {"civis", 0, 0}, {"cnorm", 0, 0}, {"Ss", 3, 0},   {"Se", 0, 0},
      {"rmam", 0, 0}, {"smam", 0, 0}, {"clear", 0, 0}, {"home", 0, 0}, {"cr", 0, 0},    {"ind", 0, 0},  {"bel", 0, 0},
      {"sgr0", 0, 0}, {"bold", 0, 0}, {"blink", 0, 0}, {"BE", 0, 0},   {"BD", 0, 0}};
  const int colors = std::min(terminfo_number("colors"), 16);
  for (int c = 0; c < colors; ++c) samples.push_back({"setaf", c, 0});
  for (int c = 0; c < std::min(colors, 8); ++c) samples.push_back({"setab", c, 0});
  for (const Sample& sample : samples) {
    std::string value;
    if (!terminfo_string(sample.capability, value, sample.first, sample.second)) continue;
    for (const TerminalToken& t : terminal_tokens(value, utf8))
      for (const std::string& offered : offered_names(t)) kind.offered.insert(offered);
  }
  kind.automatic_margins = terminfo_flag("am");
  kind.late_wrap = terminfo_flag("xenl");
  terminfo_unload();
  return true;
}

// The cell a terminal of the profile should show for a cell of the model: the glyph as the
// profile maps it, the colors as the terminal can show them.
struct ExpectedCell {
  std::string_view glyph;
  int foreground = 39, background = 49;
  bool bold = false, blink = false;
};

// What each code page 437 byte must show as, where a test has its own table for it.
using GlyphTable = std::array<std::string, 256>;

inline ExpectedCell expected_cell(const TerminalProfile& p, const Cell& cell, const GlyphTable* glyphs = nullptr) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  ExpectedCell e;
  e.glyph = glyphs != nullptr ? std::string_view((*glyphs)[cell.glyph]) : p.glyphs[cell.glyph].view();
  if (p.can.colors == 0) return e;
  const int fg = foreground_of(cell.attribute);
  e.foreground = p.can.colors == 16 && fg >= 8 ? 90 + kAnsi[fg & 7] : 30 + kAnsi[fg & 7];
  e.bold = p.can.colors == 8 && p.can.bold && fg >= 8;
  e.background = 40 + kAnsi[background_of(cell.attribute)];
  e.blink = p.can.blink && blinks(cell.attribute);
  return e;
}

// Where the terminal differs from the model as the profile shows it (empty when it doesn't): the
// cells it has, a blank by its background only; the cursor. A terminal too small must show the
// notice alone. The last cell of a terminal that wraps at once is left alone where the terminal
// has neither ECH (for a blank) nor ICH (with a cell before it to push it from).
// `glyphs`: the glyphs to expect, else the profile's.
inline std::string shown_difference(TerminalEmulator& vt, const Screen& model, const TerminalProfile& p,
                                    const GlyphTable* glyphs = nullptr) {
  const TerminalCapabilities& c = p.can;
  Screen notice;
  const bool small = too_small(TerminalSize{vt.columns, vt.rows});
  if (small) {
    notice.cursor_shown = false;
    const std::string text = small_terminal_notice(TerminalSize{vt.columns, vt.rows});
    for (std::size_t i = 0; i < text.size() && i < kScreenColumns; ++i)
      notice.at(static_cast<int>(i) + 1, 1).glyph = static_cast<unsigned char>(text[i]);
  }
  const Screen& s = small ? notice : model;
  for (int row = 1; row <= std::min(vt.rows, kScreenRows); ++row)
    for (int column = 1; column <= std::min(vt.columns, kScreenColumns); ++column) {
      // The notice is ASCII, the same in every character set.
      const ExpectedCell want = expected_cell(p, s.at(column, row), small ? nullptr : glyphs);
      const EmulatedCell& got = vt.at(column, row);
      const bool blank = want.glyph == " ";
      if (got.glyph == want.glyph && got.background == want.background &&
          (blank || (got.foreground == want.foreground && got.bold == want.bold && got.blink == want.blink)))
        continue;
      if (column == vt.columns && row == vt.rows && !c.autowrap_control && !c.late_wrap &&
          !(c.insert_character && column > 1) && !((c.erase_characters || c.erase_line) && blank))
        continue;
      return "cell (" + std::to_string(column) + "," + std::to_string(row) + ") shows '" + got.glyph + "' " +
             std::to_string(got.foreground) + "/" + std::to_string(got.background) + ", expected '" +
             std::string(want.glyph) + "' " + std::to_string(want.foreground) + "/" + std::to_string(want.background);
    }
  const bool inside = s.cursor_column <= vt.columns && s.cursor_row <= vt.rows;
  if (s.cursor_shown && inside && (vt.x != s.cursor_column || vt.y != s.cursor_row))
    return "the cursor at (" + std::to_string(vt.x) + "," + std::to_string(vt.y) + "), expected (" +
           std::to_string(s.cursor_column) + "," + std::to_string(s.cursor_row) + ")";
  if (c.cursor_hide && vt.cursor_visible != (s.cursor_shown && inside)) return "the cursor's visibility";
  return "";
}

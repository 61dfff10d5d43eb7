// kavorn-pictures: the README's pictures, drawn by the program itself. One
// scripted session on the in-memory console, with a demo sysop and BBS and a
// fixed date, is typed key by key through the real screens; the 80x25 screen
// is taken while the title screen, the line-entry editor, the main menu and the
// preview wait for their next key, and each is written as an ANSI file, with
// the color bulletin of the same newsletter beside them. docs/make-pictures
// renders them; a test compares them with the committed ones.
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/flow.h"
#include "bulletin/color_bulletin.h"
#include "console/program_end.h"
#include "console/test_backend.h"
#include "core/run.h"
#include "settings/color_scheme.h"

namespace {

// DOS color n (0 to 7) is ANSI color kAnsiOfDos[n].
constexpr std::array<int, 8> kAnsiOfDos = {0, 4, 2, 6, 1, 5, 3, 7};

// A screen taken at the key read after the given number of keys.
struct Capture {
  std::string name;          // file name without ".ans"
  std::size_t keys_read = 0; // keys read before the screen is taken
  Screen screen;
  bool taken = false;
};

// A run on the test backend whose keys are queued with the places to take screens.
struct Session {
  TestBackend backend;
  Run run;
  std::size_t keys_queued = 0;
  std::vector<Capture> captures;

  void type(std::string_view text) {
    backend.type(text);
    keys_queued += text.size();
  }
  void press(int key) {
    backend.press(key);
    ++keys_queued;
  }
  // Takes the screen as it stands when the next key is waited for.
  void capture(std::string name) { captures.push_back({std::move(name), keys_queued, Screen{}, false}); }
};

// The SGR sequence that sets every part of a PC attribute, the way DOS ANSI writes it:
// bold for the bright colors, 5 for blink.
std::string sgr_of(Attribute attribute) {
  std::string sgr = "\x1B[0";
  if (foreground_of(attribute) >= 8) sgr += ";1";
  if (blinks(attribute)) sgr += ";5";
  sgr += ";3" + std::to_string(kAnsiOfDos[foreground_of(attribute) & 7]);
  if (background_of(attribute) != 0) sgr += ";4" + std::to_string(kAnsiOfDos[background_of(attribute)]);
  return sgr + "m";
}

// A cell that shows nothing on a black screen.
bool blank(const Cell& cell) { return (cell.glyph == ' ' || cell.glyph == 0) && background_of(cell.attribute) == 0; }

// A blank on black looks the same in any foreground, so it keeps the colors in force.
bool needs_sgr(const Cell& cell, int attribute) {
  if (cell.attribute == attribute) return false;
  return !(blank(cell) && attribute >= 0 && background_of(static_cast<Attribute>(attribute)) == 0);
}

// The glyph byte as it goes into the file; bytes that act in an ANSI stream can't be shown.
char file_byte(unsigned char glyph) {
  if (glyph == 0) return ' ';
  constexpr std::string_view kActing = "\x07\x08\x09\x0A\x0D\x1A\x1B";
  if (kActing.find(static_cast<char>(glyph)) != std::string_view::npos)
    throw std::runtime_error("a screen holds byte " + std::to_string(glyph) + ", which an ANSI file can't show");
  return static_cast<char>(glyph);
}

// The screen as an 80-column ANSI file: code page 437 bytes, SGR where the colors change.
// Each row ends after its last cell that shows something, with CR LF; a row that fills all
// 80 columns ends by wrapping, as 80-column ANSI does; the last row is always written whole.
std::string ansi_of(const Screen& screen) {
  std::string out;
  int attribute = -1;
  for (int row = 1; row <= kScreenRows; ++row) {
    int last = kScreenColumns;
    if (row < kScreenRows)
      while (last > 0 && blank(screen.at(last, row))) --last;
    for (int column = 1; column <= last; ++column) {
      const Cell& cell = screen.at(column, row);
      if (needs_sgr(cell, attribute)) {
        out += sgr_of(cell.attribute);
        attribute = cell.attribute;
      }
      out += file_byte(cell.glyph);
    }
    if (last < kScreenColumns) out += "\r\n";
  }
  return out + "\x1B[0m";
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("can't write " + path.string());
}

// The demo BBS: its sysop, its name, its newsletter directory, a fixed date, the default colors.
void set_up(Session& s) {
  s.run.console.backend = &s.backend;
  s.run.setup.identity.sysop_name = BoundedText<30>("Mara Quill");
  s.run.setup.identity.bbs_name = BoundedText<30>("The Lantern Room BBS");
  s.run.setup.newsletter_directory = BoundedText<255>("NEWS\\");
  s.run.setup.bulletin_base_name = BoundedText<255>("ZAZOVURO");
  s.run.setup.date_stamp = BoundedText<10>("12-22-26");
  s.run.setup.colors = default_color_scheme();
  s.backend.on_update = [&s](const Screen& screen) {
    const std::size_t keys_read = s.keys_queued - s.backend.keys.size();
    for (Capture& c : s.captures)
      if (c.keys_read == keys_read) {
        c.screen = screen;
        c.taken = true;
      }
  };
}

// The keys of the session: the subject, the newsletter (fourteen lines, the editor
// breaking them), Y at the correctness question, V at the menu, a key at the preview,
// and ESC at the menu, which ends with the exit screen.
void script(Session& s) {
  s.type("Holiday Hours & Door Games");
  s.capture("title-screen");
  s.type("\r");
  s.type("Season's greetings, callers! The Lantern Room stays up through the holidays on "
         "both nodes, day and night, so the modems will be humming while the snow piles up "
         "outside.\r\r");
  s.type("The door game tournament starts on the first of the month: Dragon's Hollow, "
         "Star Traders and Iron Realms. Scores are posted every Sunday night "
         "in the bulletin menu. ");
  s.type("The top three players win extra time for a whole month and a spot on the "
         "Hall of Fa");
  s.capture("line-entry");
  s.type("me.\r\r");
  s.type("New in the file area: a fresh batch of ANSI art packs and the latest offline mail "
         "reader. Please upload something for every ten files you take.\r\r");
  s.type("Thanks to all of you for another year of good talk in the message bases. See you "
         "online!\r");
  s.type("Y");
  s.capture("main-menu");
  s.type("V");
  s.capture("preview");
  s.type(" ");
  s.press(kEscKey);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavorn-pictures DIR\nwrites the README's pictures as ANSI files into DIR\n");
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    Session s;
    set_up(s);
    script(s);
    int status = -1;
    try {
      show_cursor(s.run.console);
      follow_screens_from_title(s.run);
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    if (status != 0 || !s.backend.keys.empty() || s.run.handoff.kept_answer != 'Y')
      throw std::runtime_error("the session did not go from the fourteenth line through Y to the menu "
                               "and end at the exit screen with every key read");
    for (const Capture& c : s.captures) {
      if (!c.taken) throw std::runtime_error("the screen " + c.name + " was never waiting for a key");
      write_file(dir / (c.name + ".ans"), ansi_of(c.screen));
    }
    write_file(dir / "color-bulletin.ans", color_bulletin_text(s.run.setup, s.run.newsletter));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavorn-pictures: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The caller's connection as the door reads and writes it: telnet commands stripped and answered,
// the caller's size from NAWS, 0xFF doubled, no bare CR before BINARY, and one Enter for each line
// end however the reads split it.
#include "door/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "support/test_run.h"

namespace {

using namespace telnet;

// Feeds hand-built byte strings through the telnet filters and compares the surviving keys, and
// the replies, with expected bytes. keys_of plays the reader: it cuts the input into reads, lets
// the filter compact each one in place and joins what is kept, while the state passed in carries
// an unfinished command from one read to the next. Negotiation tests call telnet_opening first,
// because which replies are due depends on what the door has already offered.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// What is left of `input` fed one read at a time, each read `chunk` bytes (0: all at once).
std::string keys_of(TelnetState& state, const std::string& input, std::size_t chunk, std::string& answer) {
  std::string keys;
  for (std::size_t at = 0; at < input.size();) {
    // With `chunk` 0 the first piece is the whole input and the loop ends after one pass;
    // otherwise the last piece may be shorter than `chunk`.
    const std::size_t n = chunk == 0 ? input.size() : std::min(chunk, input.size() - at);
    std::string piece = input.substr(at, n);
    // The filter rewrites `piece` itself and returns how many bytes it kept, so only that prefix
    // counts as keys; what lies beyond it is left over.
    const std::size_t kept = take_telnet_input(state, reinterpret_cast<unsigned char*>(piece.data()), n, answer);
    keys += piece.substr(0, kept);
    at += n;
  }
  return keys;
}

TEST(Telnet, CommandsAreStrippedWhateverTheReadsSplitThem) {
  struct Case {
    const char* what;
    std::string input, keys, answer;
  };
  const Case cases[] = {
      {"plain keys", "abc\x1b[A", "abc\x1b[A", ""},
      {"IAC IAC is 0xFF", bytes({'a', kIac, kIac, 'b'}), bytes({'a', 0xFF, 'b'}), ""},
      {"NOP and GA dropped", bytes({'a', kIac, 241, kIac, 249, 'b'}), "ab", ""},
      {"an unwanted WILL is refused", bytes({kIac, kWill, 24, 'x'}), "x", bytes({kIac, kDont, 24})},
      {"an unwanted DO is refused", bytes({kIac, kDo, 5, 'x'}), "x", bytes({kIac, kWont, 5})},
      {"the board's ECHO and SGA need no reply", bytes({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead}), "", ""},
      {"the caller's late NAWS needs none", bytes({kIac, kWill, kNaws}), "", ""},
      {"BINARY agreed needs none", bytes({kIac, kDo, kBinary, kIac, kWill, kBinary}), "", ""},
      {"a subnegotiation is dropped whole",
       bytes({'a', kIac, kSb, 24, 0, 'x', 't', 'e', 'r', 'm', kIac, kSe, 'b'}), "ab", ""},
      {"CR NUL, CR LF, LF and CR are each one Enter", "a\r" + bytes({0}) + "b\r\nc\nd\re", "a\rb\rc\rd\re", ""},
  };
  for (const Case& c : cases) {
    // Reads of one byte break every command apart, and reads of two break some in the middle: 'a'
    // IAC IAC 'b' arrives as 'a' IAC, then IAC 'b'.
    for (std::size_t chunk : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(chunk));
      TelnetState state;
      telnet_opening(state);
      std::string answer;
      EXPECT_EQ(printable(keys_of(state, c.input, chunk, answer)), printable(c.keys));
      EXPECT_EQ(printable(answer), printable(c.answer));
    }
  }
}

TEST(Telnet, NawsGivesTheCallersSizeAndTheDoorTakesItAsItsTerminal) {
  struct Case {
    int columns, rows;
    TerminalSize size;
  };
  // Width is held to 80 while height passes through, so 132x50 becomes 80x50; a smaller 70x20 is
  // reported as it is, not raised. 255 is here for the doubling.
  const Case cases[] = {{80, 25, {80, 25}}, {80, 24, {80, 24}}, {132, 50, {80, 50}}, {70, 20, {70, 20}}, {255, 255, {80, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    DoorSession door;
    telnet_opening(door.telnet);
    // The size's own 255s come doubled inside the subnegotiation.
    std::string naws = bytes({kIac, kSb, kNaws, 0});
    // Each dimension is two bytes, high byte first. The columns' high byte is already in `naws`,
    // and the 0 in this list is the rows' high byte, so 255x255 goes out as 0 255 255 0 255 255.
    for (int v : {c.columns, 0, c.rows}) {
      if (v == 0) {
        naws.push_back(0);
        continue;
      }
      naws.push_back(static_cast<char>(v));
      if (v == 255) naws.push_back(static_cast<char>(kIac));
    }
    naws += bytes({kIac, kSe}) + "k";
    std::string answer;
    // One session takes the same bytes twice, first singly and then whole; the "k" behind IAC SE
    // must come through both times, which shows the filter is back to plain keys after the
    // subnegotiation.
    for (std::size_t chunk : {1u, 0u}) {
      EXPECT_EQ(keys_of(door.telnet, naws, chunk, answer), "k");
      const TerminalSize size = door_terminal_size(door);
      EXPECT_EQ(size.columns, c.size.columns);
      EXPECT_EQ(size.rows, c.size.rows);
    }
  }
  // No NAWS reaches this session, so its rows come from the drop file's page length: 24 gives 25,
  // 43 gives 43.
  DoorSession tall;
  tall.drop.page_length = 24;
  EXPECT_EQ(door_terminal_size(tall).rows, 25) << "a page length counts only above 25";
  tall.drop.page_length = 43;
  EXPECT_EQ(door_terminal_size(tall).rows, 43);
}

TEST(Telnet, OutputDoublesIacAndNeverSendsABareCarriageReturnBeforeBinary) {
  TelnetState state;
  const std::string opening = telnet_opening(state);
  EXPECT_EQ(printable(opening), printable(bytes({kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kDo, kNaws})));
  std::string out;
  // The literal is split after \xFF because the hex escape would otherwise take in the b. The CR
  // at the very end gets its NUL at once, without waiting to see what the next output begins with.
  put_telnet_output(state, "a\xFF" "b\r\nc\rd\r", out);
  EXPECT_EQ(printable(out), printable(bytes({'a', 0xFF, 0xFF, 'b', '\r', '\n', 'c', '\r', 0, 'd', '\r', 0})));
  std::string answer;
  // This DO accepts the WILL BINARY of the opening, so no reply is due; from here a CR goes out
  // alone, but 0xFF is still doubled.
  keys_of(state, bytes({kIac, kDo, kBinary}), 0, answer);
  EXPECT_EQ(answer, "");
  out.clear();
  put_telnet_output(state, "c\rd\xFF", out);
  EXPECT_EQ(printable(out), printable(bytes({'c', '\r', 'd', 0xFF, 0xFF})));
  // The caller takes BINARY back: CR is followed by NUL again.
  keys_of(state, bytes({kIac, kDont, kBinary}), 0, answer);
  EXPECT_EQ(printable(answer), printable(bytes({kIac, kWont, kBinary})));
  out.clear();
  put_telnet_output(state, "\r", out);
  EXPECT_EQ(printable(out), printable(bytes({'\r', 0})));
}

TEST(Telnet, ANulOrLineFeedAfterACarriageReturnBelongsToItHoweverLateItComes) {
  EnterState state;
  std::string keys;
  // The NUL belongs to the CR of the read before, and the first LF to the second CR; the second LF
  // follows no CR and is an Enter of its own. The two CRs after x are two Enters. The NUL is built
  // by count, since a "\0" literal would make an empty string.
  for (const std::string& read : {std::string("ab\r"), std::string(1, '\0'), std::string("\r"), std::string("\n"),
                                 std::string("\n"), std::string("x\r\r")}) {
    std::string piece = read;
    keys += piece.substr(0, take_door_enters(state, reinterpret_cast<unsigned char*>(piece.data()), piece.size()));
  }
  EXPECT_EQ(printable(keys), printable("ab\r\r\rx\r\r"));
}

}  // namespace

// The caller's connection as the door speaks it: telnet on the caller's own socket
// (commands stripped from what arrives, the window size taken from NAWS, options the
// door does not want refused, BINARY asked for both ways, 0xFF doubled on the way
// out), and on either connection the door's one Enter for CR, CR NUL, CR LF and LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace telnet {
inline constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
inline constexpr unsigned char kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kNaws = 31;
}  // namespace telnet

// Where a line end stands in what the caller sends: after a CR, a NUL or LF is part of its Enter,
// however late it arrives.
struct EnterState {
  bool after_carriage_return = false;
};

// Makes each CR, CR NUL, CR LF and LF among the bytes one CR, in place; returns how many are left.
std::size_t take_door_enters(EnterState& state, unsigned char* bytes, std::size_t count);

// What the two ends of a telnet connection have agreed, and where a command stands in what arrives.
struct TelnetState {
  enum class Reading : std::uint8_t { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationCommand };
  Reading reading = Reading::kData;
  unsigned char command = 0;             // WILL, WONT, DO or DONT waiting for its option
  std::array<bool, 256> we_do{};         // options in effect on the door's side
  std::array<bool, 256> caller_does{};   // options in effect on the caller's side
  std::array<bool, 256> we_asked{};      // WILL sent, not yet answered
  std::array<bool, 256> caller_asked{};  // DO sent, not yet answered
  std::string subnegotiation;            // the bytes of the subnegotiation being read
  int columns = 0;                       // the caller's size from NAWS; 0 when none came
  int rows = 0;
  EnterState enter;
};

// What the door asks for at the start: BINARY both ways, and the caller's size (NAWS).
std::string telnet_opening(TelnetState& state);

// Strips the telnet commands from the bytes just read, in place, and applies the door's Enter;
// returns how many bytes are left. The answers the commands need go into `answer`.
std::size_t take_telnet_input(TelnetState& state, unsigned char* bytes, std::size_t count, std::string& answer);

// Appends `bytes` as they go out on the connection: 0xFF doubled, and while the door's BINARY is
// not in effect, a CR not followed by LF is followed by NUL.
void put_telnet_output(const TelnetState& state, std::string_view bytes, std::string& out);

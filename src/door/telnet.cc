#include "door/telnet.h"

using namespace telnet;

namespace {

// The options the door takes on its own side and on the caller's; every other one is refused.
bool door_takes(unsigned char option) { return option == kBinary || option == kEcho || option == kSuppressGoAhead; }
bool caller_may(unsigned char option) { return option == kBinary || option == kSuppressGoAhead || option == kNaws; }

void say(std::string& answer, unsigned char command, unsigned char option) {
  answer.push_back(static_cast<char>(kIac));
  answer.push_back(static_cast<char>(command));
  answer.push_back(static_cast<char>(option));
}

// Answers an option command, only where the option's state changes, so no two ends loop.
void take_option(TelnetState& s, unsigned char command, unsigned char option, std::string& answer) {
  switch (command) {
    case kWill:
      if (!caller_may(option)) {
        say(answer, kDont, option);
      } else if (!s.caller_does[option]) {
        s.caller_does[option] = true;
        if (!s.caller_asked[option]) say(answer, kDo, option);
      }
      s.caller_asked[option] = false;
      break;
    case kWont:
      if (s.caller_does[option] && !s.caller_asked[option]) say(answer, kDont, option);
      s.caller_does[option] = false;
      s.caller_asked[option] = false;
      break;
    case kDo:
      if (!door_takes(option)) {
        say(answer, kWont, option);
      } else if (!s.we_do[option]) {
        s.we_do[option] = true;
        if (!s.we_asked[option]) say(answer, kWill, option);
      }
      s.we_asked[option] = false;
      break;
    case kDont:
      if (s.we_do[option] && !s.we_asked[option]) say(answer, kWont, option);
      s.we_do[option] = false;
      s.we_asked[option] = false;
      break;
  }
}

// A whole subnegotiation: NAWS gives the caller's columns and rows.
void take_subnegotiation(TelnetState& s) {
  const std::string& b = s.subnegotiation;
  if (b.size() == 5 && static_cast<unsigned char>(b[0]) == kNaws) {
    auto at = [&b](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(b[i])); };
    s.columns = at(1) * 256 + at(2);
    s.rows = at(3) * 256 + at(4);
  }
  s.subnegotiation.clear();
}

}  // namespace

std::size_t take_door_enters(EnterState& state, unsigned char* bytes, std::size_t count) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char b = bytes[i];
    const bool after = state.after_carriage_return;
    state.after_carriage_return = b == '\r';
    if (after && (b == 0 || b == '\n')) continue;
    bytes[kept++] = b == '\n' ? '\r' : b;
  }
  return kept;
}

std::string telnet_opening(TelnetState& state) {
  // What the board agreed at logon stands: the door echoes and suppresses go-ahead, and the board
  // asked for the caller's size, so the caller's late answers to those need no reply.
  state.we_do[kEcho] = true;
  state.we_do[kSuppressGoAhead] = true;
  state.caller_asked[kNaws] = true;
  std::string out;
  say(out, kWill, kBinary);
  say(out, kDo, kBinary);
  // Asked again, a caller already agreed may send its size anew; the board's answer went to the board.
  say(out, kDo, kNaws);
  state.we_asked[kBinary] = true;
  state.caller_asked[kBinary] = true;
  return out;
}

std::size_t take_telnet_input(TelnetState& s, unsigned char* bytes, std::size_t count, std::string& answer) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char b = bytes[i];
    switch (s.reading) {
      case TelnetState::Reading::kData:
        if (b == kIac) s.reading = TelnetState::Reading::kCommand;
        else bytes[kept++] = b;
        break;
      case TelnetState::Reading::kCommand:
        s.reading = TelnetState::Reading::kData;
        if (b == kIac) {
          bytes[kept++] = b;  // IAC IAC: the byte 0xFF itself
        } else if (b >= kWill && b <= kDont) {
          s.command = b;
          s.reading = TelnetState::Reading::kOption;
        } else if (b == kSb) {
          s.subnegotiation.clear();
          s.reading = TelnetState::Reading::kSubnegotiation;
        }
        // Any other command (NOP, GA, AYT, a break, ...) is dropped.
        break;
      case TelnetState::Reading::kOption:
        take_option(s, s.command, b, answer);
        s.reading = TelnetState::Reading::kData;
        break;
      case TelnetState::Reading::kSubnegotiation:
        if (b == kIac) s.reading = TelnetState::Reading::kSubnegotiationCommand;
        else if (s.subnegotiation.size() < 64) s.subnegotiation.push_back(static_cast<char>(b));
        break;
      case TelnetState::Reading::kSubnegotiationCommand:
        if (b == kSe) {
          take_subnegotiation(s);
          s.reading = TelnetState::Reading::kData;
        } else {
          if (b == kIac && s.subnegotiation.size() < 64) s.subnegotiation.push_back(static_cast<char>(b));
          s.reading = TelnetState::Reading::kSubnegotiation;
        }
        break;
    }
  }
  return take_door_enters(s.enter, bytes, kept);
}

void put_telnet_output(const TelnetState& state, std::string_view bytes, std::string& out) {
  const bool binary = state.we_do[kBinary];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(static_cast<char>(b));
    if (b == kIac) out.push_back(static_cast<char>(kIac));
    if (b == '\r' && !binary && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) out.push_back('\0');
  }
}

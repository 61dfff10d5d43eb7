// The narrow hook by which a connection that is not a plain terminal (a door caller's telnet
// socket, or the standard input and output a BBS hands a door) is read and written: what arrives
// is cleaned before it is decoded into keys, what goes out is encoded, and the connection may
// report the caller's size and bound the run in time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/renderer.h"

struct ConnectionHooks {
  // Takes the bytes just read, leaves the keys among them in place and returns how many there are;
  // what the connection must answer by itself goes into `answer`, sent as it is.
  std::function<std::size_t(unsigned char* bytes, std::size_t count, std::string& answer)> take_in;
  // Appends the bytes that go out on the connection for terminal output `bytes`.
  std::function<void(std::string_view bytes, std::string& out)> put_out;
  // The caller's terminal size, as the connection knows it.
  std::function<TerminalSize()> size;
  // The monotonic millisecond at which the run must end, given when the last key came (-1: never).
  std::function<std::int64_t(std::int64_t last_key_ms)> ends_at;
  // Told once when that moment has come; the run then ends as Ctrl-Break ends it.
  std::function<void()> time_ran_out;
  int escape_delay_ms = -1;  // how long an ESC waits for the rest of a sequence; -1: ESCDELAY's
};

// The monotonic clock the connection's moments are given on, in milliseconds.
std::int64_t monotonic_ms();

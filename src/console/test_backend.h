// A console backend for behaviour tests, the fuzzer and the benchmarks:
// keys come from a queue, tones and waits are recorded on a virtual clock,
// nothing is slept. When the keys run out, input has ended (Ctrl-Break).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/key_decoder.h"

class TestBackend : public ConsoleBackend {
 public:
  std::deque<int> keys;              // key codes still to be read (backend.h)
  KeyReader terminal;                // decodes what send() is given, its paste state kept between sends
  long clock_ms = 0;                 // virtual time: the sum of all waits
  std::vector<std::string> events;   // "tone 900", "tone off", "wait 250", in order
  std::string early_output;          // what went straight out before the first clear screen
  int updates = 0;                   // how often the terminal was brought up to date
  bool break_pending = false;        // set to simulate a signal
  std::function<void(const Screen&)> on_update;  // called at every update, for screen recording

  // Queues each byte of text as a key.
  void type(std::string_view text);
  // Queues an extended key: 0, then the scan code.
  void press_extended(int scan_code);
  void press(int key) { keys.push_back(key); }
  // Queues the keys that the bytes a terminal sends decode to (escape sequences, UTF-8 text,
  // pastes); the escape delay passes after the last byte.
  void send(std::string_view terminal_bytes);

  int read_key() override;
  void wait(int milliseconds) override;
  void tone(int hz) override;
  void update(const Screen& screen) override;
  void write_through(std::string_view cp437_text, Attribute attribute) override;
  bool break_requested() override { return break_pending && !breaks_held; }
  bool hold_breaks(bool held) override {
    breaks_held = held;
    return !held && break_pending;
  }
  bool breaks_held = false;          // the pair is being written: a break waits
};

/*
 * Stands in for a real console in memory: one queue feeds read_key, while waits, tones and early
 * output are recorded for a test to inspect.
 */
#include "console/test_backend.h"

void TestBackend::type(std::string_view text) {
  // The cast keeps bytes 0x80-0xFF positive where char is signed.
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
}

void TestBackend::press_extended(int scan_code) {
  keys.push_back(0);
  keys.push_back(scan_code);
}

void TestBackend::send(std::string_view terminal_bytes) {
  std::size_t next = 0;
  const ByteSource source = [&](int) {
    return next < terminal_bytes.size() ? static_cast<unsigned char>(terminal_bytes[next++]) : kInputEnd;
  };
  for (;;) {
    const int key = next_key(terminal, source);
    // The break key ends decoding and is not queued, so keys from a later send follow directly.
    if (key == kBreakKey) return;
    keys.push_back(key);
  }
}

int TestBackend::read_key() {
  if (keys.empty()) return kBreakKey;
  const int key = keys.front();
  keys.pop_front();
  return key;
}

void TestBackend::wait(int milliseconds) {
  clock_ms += milliseconds;
  events.push_back("wait " + std::to_string(milliseconds));
}

// Zero hertz means silence.
void TestBackend::tone(int hz) { events.push_back(hz == 0 ? "tone off" : "tone " + std::to_string(hz)); }

void TestBackend::update(const Screen& screen) {
  ++updates;
  if (on_update) on_update(screen);
}

void TestBackend::write_through(std::string_view cp437_text, Attribute) { early_output.append(cp437_text); }

// The floor of a keystroke on a terminal: one read of the key and one write of `size` bytes, the
// least any program that shows a key can do. The typing benchmark measures it beside kavorn.
//
//   kavorn_bench_floor SIZE
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  const std::string screen(static_cast<std::size_t>(std::atol(argv[1])), 'x');
  termios modes{};
  if (tcgetattr(0, &modes) == 0) {
    cfmakeraw(&modes);
    tcsetattr(0, TCSANOW, &modes);
  }
  const std::string ready = "Floor ready\r\n";
  if (write(1, ready.data(), ready.size()) < 0) return 1;
  char key = 0;
  while (read(0, &key, 1) == 1)
    if (write(1, screen.data(), screen.size()) < 0) return 1;
  return 0;
}

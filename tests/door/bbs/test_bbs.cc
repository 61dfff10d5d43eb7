// A small BBS for the door's end-to-end tests: it listens on a local port, takes one caller,
// negotiates as a board does at logon (WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO NAWS), writes the
// caller's drop file and starts the door, then takes the caller back.
//
//   kavorn-test-bbs MODE PORT_FILE STATUS_FILE NODE_DIRECTORY DOOR [ARGUMENTS...]
//
// MODE socket: DOOR32.SYS with comm type 2 and the caller's socket, which the door is started
// with open. MODE stdio32 or stdiosys: DOOR32.SYS with comm type 0, or DOOR.SYS; the door runs on
// pipes the board relays, the board doing the telnet. The port goes into PORT_FILE once the board
// listens; the door's exit status into STATUS_FILE once it ends. The door is started in
// NODE_DIRECTORY as DOOR ARGUMENTS... --door DROPFILE.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253;

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void write_file(const std::string& path, const std::string& text) {
  const std::string partial = path + ".part";
  std::ofstream(partial, std::ios::binary) << text;
  std::rename(partial.c_str(), path.c_str());
}

std::string door32(int comm, int handle) {
  return std::to_string(comm) + "\r\n" + std::to_string(handle) +
         "\r\n38400\r\nThe Test Board\r\n1\r\nMara Quill\r\nmq\r\n255\r\n30\r\n1\r\n1\r\n";
}

std::string door_sys() {
  std::string text;
  for (int line = 1; line <= 31; ++line) {
    text += line == 1 ? "COM0:" : line == 10 ? "Mara Quill" : line == 18 ? "1800" : line == 19 ? "30"
          : line == 20 ? "GR" : line == 21 ? "25" : "0";
    text += "\r\n";
  }
  return text;
}

// What the caller sends, the telnet commands taken out, as the board hands it to a stdio door.
struct TelnetReader {
  int state = 0;  // 0 data, 1 after IAC, 2 option, 3 subnegotiation, 4 IAC in it
  std::string keys(const char* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      switch (state) {
        case 0: if (b == kIac) state = 1; else out.push_back(static_cast<char>(b)); break;
        case 1: state = b == kIac ? (out.push_back(static_cast<char>(b)), 0) : b == kSb ? 3 : b >= kWill ? 2 : 0; break;
        case 2: state = 0; break;
        case 3: if (b == kIac) state = 4; break;
        case 4: state = b == kSe ? 0 : 3; break;
      }
    }
    return out;
  }
};

// What a stdio door writes, as the board sends it to the caller: 0xFF doubled, a bare CR as CR NUL.
std::string telnet_out(const char* bytes, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(bytes[i]);
    if (static_cast<unsigned char>(bytes[i]) == kIac) out.push_back(static_cast<char>(kIac));
    if (bytes[i] == '\r' && (i + 1 == count || bytes[i + 1] != '\n')) out.push_back('\0');
  }
  return out;
}

void exec_door(const std::string& node, char** door, const std::string& drop) {
  if (chdir(node.c_str()) != 0) _exit(126);
  std::vector<char*> arguments;
  for (char** a = door; *a != nullptr; ++a) arguments.push_back(*a);
  std::string option = "--door", file = drop;
  arguments.push_back(option.data());
  arguments.push_back(file.data());
  arguments.push_back(nullptr);
  execv(arguments[0], arguments.data());
  _exit(127);
}

// Relays between the caller and a stdio door until the door ends; its exit status.
int relay(int caller, pid_t door, int to_door, int from_door) {
  TelnetReader reader;
  bool caller_open = true;
  for (;;) {
    pollfd p[2] = {{from_door, POLLIN, 0}, {caller_open ? caller : -1, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    char block[4096];
    if (p[0].revents != 0) {
      const ssize_t n = read(from_door, block, sizeof block);
      if (n <= 0) break;
      write_all(caller, telnet_out(block, static_cast<std::size_t>(n)));
    }
    if (p[1].revents != 0) {
      const ssize_t n = read(caller, block, sizeof block);
      if (n <= 0) {
        caller_open = false;
        close(to_door);  // the caller hung up: the door's input ends
      } else {
        write_all(to_door, reader.keys(block, static_cast<std::size_t>(n)));
      }
    }
  }
  int status = 0;
  waitpid(door, &status, 0);
  if (caller_open) close(to_door);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fputs("usage: kavorn-test-bbs socket|stdio32|stdiosys PORT_FILE STATUS_FILE NODE_DIRECTORY DOOR [ARGUMENTS...]\n", stderr);
    return 2;
  }
  const std::string mode = argv[1], port_file = argv[2], status_file = argv[3], node = argv[4];
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("kavorn-test-bbs: listen");
    return 1;
  }
  write_file(port_file, std::to_string(ntohs(address.sin_port)) + "\n");
  const int caller = accept(listener, nullptr, nullptr);  // not close-on-exec: the door gets it
  close(listener);
  if (caller < 0) return 1;
  // The board's logon: it echoes and suppresses go-ahead, and asks for the caller's size; the
  // caller's answers arrive while the logon screen is shown.
  write_all(caller, std::string{char(kIac), char(kWill), 1, char(kIac), char(kWill), 3, char(kIac), char(kDo), 31});
  write_all(caller, "Welcome to the test board.\r\n");
  for (pollfd p{caller, POLLIN, 0}; poll(&p, 1, 500) > 0;) {
    char block[256];
    if (read(caller, block, sizeof block) <= 0) return 1;
  }
  int status = 0;
  if (mode == "socket") {
    write_file(node + "/DOOR32.SYS", door32(2, caller));
    const pid_t door = fork();
    if (door == 0) exec_door(node, argv + 5, "DOOR32.SYS");
    waitpid(door, &status, 0);
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    const std::string drop = mode == "stdiosys" ? "DOOR.SYS" : "DOOR32.SYS";
    write_file(node + "/" + drop, mode == "stdiosys" ? door_sys() : door32(0, 0));
    int to_door[2], from_door[2];
    if (pipe2(to_door, O_CLOEXEC) != 0 || pipe2(from_door, O_CLOEXEC) != 0) return 1;
    const pid_t door = fork();
    if (door == 0) {
      dup2(to_door[0], 0);
      dup2(from_door[1], 1);
      close(caller);
      exec_door(node, argv + 5, drop);
    }
    close(to_door[0]);
    close(from_door[1]);
    status = relay(caller, door, to_door[1], from_door[0]);
  }
  write_file(status_file, std::to_string(status) + "\n");
  write_all(caller, "\r\nBack at the test board.\r\n");
  close(caller);
  return 0;
}

#include "settings/node_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/run_error.h"
#include "console/program_end.h"
#include "settings/dos_path.h"

namespace {

constexpr std::size_t kSfpathLimit = 127;  // characters of SFPATH that take part

// Makes the SFPATH directory current; an empty value changes nothing.
void enter_sfpath_directory(Run& run) {
  const char* value = std::getenv("SFPATH");
  std::string sfpath = value == nullptr ? "" : value;
  sfpath = BoundedText<255>(sfpath).str();
  if (sfpath.size() > kSfpathLimit) sfpath.resize(kSfpathLimit);
  if (sfpath.empty()) return;
  const HostPath target = host_path_of(sfpath);
  if (target.dos_error != 0) stop_with_runtime_error(run.console, target.dos_error, "chdir " + sfpath);
  if (chdir(target.path.c_str()) != 0)
    stop_with_runtime_error(run.console, errno == ENOENT ? kPathNotFound : dos_error_from_errno(errno, kPathNotFound),
                            "chdir " + sfpath);
}

[[noreturn]] void report_node_file_not_found(Run& run) {
  Console& console = run.console;
  set_text_color(console, 13);
  write_line(console, "  \xFE Sorry... SFNODE.DAT Was Not Found");
  beep(console, 350);
  set_text_color(console, 7);
  show_cursor(console);
  throw ProgramEnd{0};
}

void read_node_record(Run& run, int fd) {
  std::size_t got = 0;
  while (got < NodeRecord::kSize) {
    const ssize_t n = read(fd, run.node_record.bytes.data() + got, NodeRecord::kSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) stop_with_runtime_error(run.console, dos_error_from_errno(errno, kDiskReadError), "read SFNODE.DAT");
    if (n == 0) stop_with_runtime_error(run.console, kDiskReadError, "read SFNODE.DAT");
    got += static_cast<std::size_t>(n);
  }
  const std::size_t length = run.node_record.bytes[NodeRecord::kDirectoryOffset];
  const char* directory = reinterpret_cast<const char*>(run.node_record.bytes.data()) + NodeRecord::kDirectoryOffset + 1;
  run.newsletter_directory = BoundedText<255>(std::string_view(directory, length));
}

// Closes a descriptor on every way out, the run-time error stop included.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

void read_host_node_data(Run& run) {
  // Held open so the return works even when the starting directory's path can't be named.
  FileDescriptor starting{open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (starting.fd < 0)
    stop_with_runtime_error(run.console, dos_error_from_errno(errno, kPathNotFound), "getcwd");
  enter_sfpath_directory(run);
  // Read-only: a node file that is merely write-protected is still the BBS's node file.
  FileDescriptor node{open("SFNODE.DAT", O_RDONLY | O_CLOEXEC)};
  if (node.fd < 0) report_node_file_not_found(run);
  read_node_record(run, node.fd);
  const int closed = close(node.fd);
  node.fd = -1;
  if (closed != 0) stop_with_runtime_error(run.console, dos_error_from_errno(errno, kDiskReadError), "close SFNODE.DAT");
  if (fchdir(starting.fd) != 0) stop_with_runtime_error(run.console, dos_error_from_errno(errno, kPathNotFound), "chdir starting directory");
}

#include "settings/node_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/run_error.h"
#include "console/program_end.h"
#include "settings/dos_names.h"

namespace {

constexpr std::size_t kSfpathLimit = 127;  // characters of SFPATH that take part

// Makes the SFPATH directory current; an empty value changes nothing.
void enter_sfpath_directory(Console& console) {
  const char* value = std::getenv("SFPATH");
  std::string sfpath = value == nullptr ? "" : value;
  sfpath = BoundedText<255>(sfpath).str();
  if (sfpath.size() > kSfpathLimit) sfpath.resize(kSfpathLimit);
  if (sfpath.empty()) return;
  const DosDirectory target = open_dos_directory(sfpath, NameText::kHost, AT_FDCWD);
  if (target.dos_error != 0) stop_with_runtime_error(console, target.dos_error, "chdir " + sfpath);
  if (fchdir(target.directory.fd) != 0)
    stop_with_runtime_error(console, dos_error_from_errno(errno, kPathNotFound), "chdir " + sfpath);
}

[[noreturn]] void report_node_file_not_found(Console& console) {
  set_text_color(console, 13);
  write_line(console, "  \xFE Sorry... SFNODE.DAT Was Not Found");
  beep(console, 350);
  set_text_color(console, 7);
  show_cursor(console);
  throw ProgramEnd{0};
}

void read_node_record(Console& console, RunSetup& setup, int fd) {
  std::size_t got = 0;
  while (got < NodeRecord::kSize) {
    const ssize_t n = read(fd, setup.node_record.bytes.data() + got, NodeRecord::kSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) stop_with_runtime_error(console, dos_error_from_errno(errno, kDiskReadError), "read SFNODE.DAT");
    if (n == 0) stop_with_runtime_error(console, kDiskReadError, "read SFNODE.DAT");
    got += static_cast<std::size_t>(n);
  }
  const std::size_t length = setup.node_record.bytes[NodeRecord::kDirectoryOffset];
  const char* directory = reinterpret_cast<const char*>(setup.node_record.bytes.data()) + NodeRecord::kDirectoryOffset + 1;
  setup.newsletter_directory = BoundedText<255>(std::string_view(directory, length));
}

// Opens the node file in the current directory, found in any letter case, without waiting on
// it; -1 when it is not there or is not a regular file (a directory, a FIFO, a device).
int open_node_file() {
  return open_regular_file_here("SFNODE.DAT");
}

}  // namespace

void read_host_node_data(Console& console, RunSetup& setup) {
  // Held open so the return works even when the starting directory's path can't be named.
  UniqueFd starting(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (starting.fd < 0)
    stop_with_runtime_error(console, dos_error_from_errno(errno, kPathNotFound), "getcwd");
  enter_sfpath_directory(console);
  // Read-only: a node file that is merely write-protected is still the BBS's node file.
  UniqueFd node(open_node_file());
  if (node.fd < 0) report_node_file_not_found(console);
  read_node_record(console, setup, node.fd);
  const int closed = close(node.release());
  if (closed != 0) stop_with_runtime_error(console, dos_error_from_errno(errno, kDiskReadError), "close SFNODE.DAT");
  if (fchdir(starting.fd) != 0) stop_with_runtime_error(console, dos_error_from_errno(errno, kPathNotFound), "chdir starting directory");
}

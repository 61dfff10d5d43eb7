// Makes one of every file operation the recorder must see, in a newsletter
// directory given as the first argument (the run's current directory is the
// one holding it, named by the second): descriptors relative to the directory
// and plain paths, absolute and relative, and writes outside that must not be
// recorded. Ends with status 0 when every call succeeded, else 1.
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>

namespace {

bool ok = true;

// Notes a failed call by its name.
long check(long result, const char* call) {
  if (result < 0) {
    std::perror(call);
    ok = false;
  }
  return result;
}

// The calls relative to a descriptor of the directory.
void relative_to_directory(int dir) {
  const int fd = static_cast<int>(check(openat(dir, "A.BBS", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644), "openat"));
  check(write(fd, "hello ", 6), "write");
  check(pwrite(fd, "world", 5, 6), "pwrite");
  check(lseek(fd, 0, SEEK_END), "lseek");
  char bang[] = "!";
  char end[] = "\r\n";
  const iovec parts[] = {{bang, 1}, {end, 2}};
  check(writev(fd, parts, 2), "writev");
  check(ftruncate(fd, 13), "ftruncate");
  check(fdatasync(fd), "fdatasync");
  check(sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE), "sync_file_range");
  check(close(fd), "close");
  check(renameat2(dir, "A.BBS", dir, "B.BBS", RENAME_NOREPLACE), "renameat2");
  check(linkat(dir, "B.BBS", dir, "C.BBS", 0), "linkat");
  check(unlinkat(dir, "B.BBS", 0), "unlinkat");
  const int again = static_cast<int>(check(fcntl(dir, F_DUPFD_CLOEXEC, 10), "fcntl"));
  check(fsync(again), "fsync");
  check(dup2(dir, again), "dup2");
  check(close(again), "close");
}

// The calls by path, and the copies made inside the kernel.
void by_path(const std::string& news, const std::string& relative) {
  check(rename((news + "/C.BBS").c_str(), (news + "/D 1%?.BBS").c_str()), "rename");
  check(link((news + "/D 1%?.BBS").c_str(), (relative + "/E.BBS").c_str()), "link");
  check(unlink((relative + "/D 1%?.BBS").c_str()), "unlink");
  const int in = static_cast<int>(check(open((news + "/E.BBS").c_str(), O_RDONLY), "open"));
  const int out = static_cast<int>(check(open((news + "/F.BBS").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), "open"));
  check(copy_file_range(in, nullptr, out, nullptr, 100, 0), "copy_file_range");
  check(close(out), "close");
  check(truncate((news + "/F.BBS").c_str(), 5), "truncate");
  check(lseek(in, 0, SEEK_SET), "lseek");
  const int g = static_cast<int>(check(creat((news + "/G.BBS").c_str(), 0644), "creat"));
  check(sendfile(g, in, nullptr, 4), "sendfile");
  check(fsync(g), "fsync");
  check(close(g), "close");
  check(close(in), "close");
  check(remove((news + "/E.BBS").c_str()), "remove");
}

// A file beside the directory, which the recorder must leave out.
void outside() {
  const int fd = static_cast<int>(check(open("OUTSIDE.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644), "open"));
  check(write(fd, "not in the newsletter directory", 31), "write");
  check(fsync(fd), "fsync");
  check(close(fd), "close");
  check(rename("OUTSIDE.TXT", "OUTSIDE.OLD"), "rename");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int dir = static_cast<int>(check(open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open"));
  relative_to_directory(dir);
  by_path(argv[1], argv[2]);
  outside();
  check(close(dir), "close");
  sync();
  return ok ? 0 : 1;
}

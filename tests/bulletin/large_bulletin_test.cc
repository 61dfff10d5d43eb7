// Append onto a bulletin past 4 GB: the copy's offsets and sizes are 64-bit on every machine,
// 32-bit ARM and x86 included. A long test, left out unless KAVORN_LONG_TESTS=1: it writes
// more than 4 GB to the temporary directory and needs that much room there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bulletin/bulletin_files.h"
#include "bulletin/expected_bulletins.h"
#include "support/test_run.h"

namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// A piece of old content at its offset; the old bulletin holds zero bytes everywhere else.
struct Piece {
  std::int64_t at;
  std::string bytes;
};

// A lone CR ends a line and the copy puts an LF behind it: one across each mark moves every
// later byte by one more, so a size or offset cut to 32 bits shows in where the rest lands.
const std::vector<Piece> kOldPieces = {
    {0, "  The oldest newsletter\r\n"},
    {2 * kGiB - 5, "2GB-a\rb-2GB\r\n"},
    {4 * kGiB - 5, "4GB-a\rb-4GB\r\n"},
    {4 * kGiB + 3 * 1024 * 1024, "  the end of the oldest\r\n"},
};

void write_at(int fd, const Piece& piece) {
  ASSERT_EQ(pwrite(fd, piece.bytes.data(), piece.bytes.size(), static_cast<off_t>(piece.at)),
            static_cast<ssize_t>(piece.bytes.size()));
}

std::string read_at(int fd, std::int64_t at, std::size_t size) {
  std::string bytes(size, '\0');
  const ssize_t got = pread(fd, bytes.data(), size, static_cast<off_t>(at));
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

TEST(LargeBulletin, AppendCarriesEveryOldNewsletterPast4GB) {
  const char* long_tests = std::getenv("KAVORN_LONG_TESTS");
  if (long_tests == nullptr || std::string(long_tests) != "1") GTEST_SKIP() << "a long test: KAVORN_LONG_TESTS=1 runs it";
  TempDir dir;
  struct statvfs disk {};
  ASSERT_EQ(statvfs(dir.path.c_str(), &disk), 0);
  const std::int64_t free_bytes = static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
  if (free_bytes < 5 * kGiB) GTEST_SKIP() << "needs 5 GiB free in " << dir.path << ", has " << free_bytes / kGiB << " GiB";

  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  std::filesystem::create_directory(dir.path / "NEWS");
  TestRun t;
  const BulletinInput input = sample_input();
  t.run.setup.newsletter_directory = BoundedText<255>("NEWS\\");
  fill_run(t.run, input);
  const std::string bbs = dir.file("NEWS/ZAZOVURO.BBS");
  {
    // The old bulletin's long runs of zero bytes are holes: it takes little room until it is copied.
    const int fd = open(bbs.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (const Piece& piece : kOldPieces) write_at(fd, piece);
    ASSERT_EQ(close(fd), 0);
  }
  write_file(dir.file("NEWS/ZAZOVURO.CLR"), "\x1B[0;1;36m  An older newsletter\r\n\x1B[0m\x10\r\n");
  const std::int64_t old_size = kOldPieces.back().at + static_cast<std::int64_t>(kOldPieces.back().bytes.size());
  ASSERT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(bbs)), old_size);

  const auto start = std::chrono::steady_clock::now();
  // The write comes back once both bulletins are closed (-1: no end of the run was thrown).
  EXPECT_EQ(t.status_of([&] { write_bulletin_pair(t.run, WriteMode::Append); }), -1);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  std::cout << "Append onto " << old_size << " bytes took " << seconds.count() << " s\n";

  // The new newsletter first, then each old piece where it belongs: moved by the newsletter's size
  // and by one byte for each lone CR before it.
  const std::string newest = expected_plain(input);
  const int fd = open(bbs.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_at(fd, 0, newest.size()), newest);
  const std::int64_t head = static_cast<std::int64_t>(newest.size());
  EXPECT_EQ(read_at(fd, head, 25), "  The oldest newsletter\r\n");
  EXPECT_EQ(read_at(fd, head + 2 * kGiB - 6, 16), std::string(1, '\0') + "2GB-a\r\nb-2GB\r\n" + std::string(1, '\0'));
  EXPECT_EQ(read_at(fd, head + 4 * kGiB - 5, 16), std::string(1, '\0') + "4GB-a\r\nb-4GB\r\n" + std::string(1, '\0'));
  EXPECT_EQ(read_at(fd, head + 2 + kOldPieces.back().at, 26), "  the end of the oldest\r\n");
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(bbs)), head + old_size + 2);
  close(fd);
  EXPECT_EQ(read_file(dir.file("NEWS/ZAZOVURO.CLR")),
            expected_color(input) + "\x1B[0;1;36m  An older newsletter\r\n\x1B[0m\x10\r\n");
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path / "NEWS")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 2u);
}

}  // namespace

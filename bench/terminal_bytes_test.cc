// The bytes a whole session sends to the terminal, against ncurses given the same screens.
// Byte counts are exact, so this is a test and not a benchmark.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "session.h"
#include "terminal_bytes.h"

namespace {

struct BbsDirectory {
  std::filesystem::path path;
  BbsDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavorn-bytes-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~BbsDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

TEST(TerminalBytes, AWholeSessionCostsAtMostSixTenthsOfNcursesAndTwentyBytesAKeystroke) {
  BbsDirectory bbs;
  const RecordedSession session = record_session(bbs.path.string());
  ASSERT_EQ(session.exit_status, 0) << "the session did not end with Overwrite";
  ASSERT_EQ(session.typing_keys.size(), newsletter_prose().size()) << "the prose did not fill the 14 lines exactly";
  EXPECT_TRUE(std::filesystem::exists(bbs.path / "ZAZOVURO.BBS"));

  const ByteCount kavorn = kavorn_bytes(session);
  const ByteCount ncurses = ncurses_bytes(session);
  EXPECT_LE(static_cast<double>(kavorn.total()), 0.6 * static_cast<double>(ncurses.total()))
      << "kavorn " << kavorn.total() << " bytes, ncurses " << ncurses.total();
  EXPECT_LE(kavorn.per_typing_key(session), 20.0);
}

}  // namespace

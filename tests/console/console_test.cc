#include "console/console.h"

#include <gtest/gtest.h>

#include "console/test_backend.h"

TEST(Console, WrapsAfterColumn80) {
  TestBackend backend;
  Console console;
  console.backend = &backend;
  clear_screen(console);
  go_to(console, 79, 1);
  write_text(console, "abc");
  EXPECT_EQ(row_text(console.screen, 2).substr(0, 2), "c ");
  EXPECT_EQ(console.screen.cursor_column, 2);
}

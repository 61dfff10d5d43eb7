// Years of old newsletters: a bulletin pair to append to.
#pragma once

#include <cstddef>
#include <string>

// Writes an old plain bulletin and an old color bulletin of about `bytes` each: ordinary
// newsletters as the program writes them (CR LF lines of up to 80 characters, colored in the
// color bulletin), with a few lines of 300 bytes among them.
void write_history(const std::string& plain_path, const std::string& color_path, std::size_t bytes);

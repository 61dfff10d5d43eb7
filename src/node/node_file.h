// Making a host node file, SFNODE.DAT, for trying kavorn on a BBS of one's own.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_sizes.h"

inline constexpr std::size_t kNodeRecordSize = 512;
inline constexpr std::size_t kNodeDirectoryOffset = 47;  // the length byte; the text follows it
inline constexpr std::size_t kNodeDirectoryLimit = 255;  // the most one length byte can count

// The newsletter directory as the host package stores it: every '/' becomes
// '\' and a trailing '\' is added when missing; an empty directory stays empty.
std::string stored_directory_text(std::string_view directory);

// The directory text in code page 437, as the host package stores names, from the UTF-8 the
// sysop typed; nothing when it holds a character code page 437 lacks (or is not UTF-8).
std::optional<std::string> cp437_directory_text(std::string_view utf8);

// The 512-byte record holding `directory_text` (at most 255 bytes); every other byte is 0.
std::array<unsigned char, kNodeRecordSize> node_record_of(std::string_view directory_text);

// Writes `record` as the file `path`. An existing file is kept unless `replace`;
// a replacement takes the old file's place in one rename. Returns "" or the reason it failed.
std::string write_node_file(const std::string& path, const std::array<unsigned char, kNodeRecordSize>& record,
                            bool replace);

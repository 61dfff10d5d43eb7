// The bulletin fields: BBS name, subject and sysop name, 30 columns each.
#pragma once

#include "core/run.h"

inline constexpr std::size_t kFieldWidth = 30;

// Pads the sysop name, BBS name and subject to 30 characters and stores them back.
void pad_bulletin_fields(SiteIdentity& identity, Newsletter& newsletter);

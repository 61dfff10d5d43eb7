#include "bulletin/plain_bulletin.h"

// Placeholder until the plain bulletin is built.
std::string plain_bulletin_text(const Run&) { return {}; }

#include "bulletin/color_bulletin.h"

// Placeholder until the color bulletin is built.
std::string color_bulletin_text(const Run&) { return {}; }

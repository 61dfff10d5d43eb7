#include "settings/color_scheme.h"

// Placeholder until the color scheme is read.
std::string_view ansi_for_color(int) { return {}; }
ColorScheme default_color_scheme() { return {}; }
void load_color_scheme(Run& run) { run.colors = default_color_scheme(); }

// Finding the newsletter directory in the host package's node file.
#pragma once

#include "core/run.h"

// Reads SFNODE.DAT in the SFPATH directory and sets the newsletter directory;
// the starting directory is current again afterwards. Ends the program with
// the not-found message when the file can't be opened.
void read_host_node_data(Console& console, RunSetup& setup);

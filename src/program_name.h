// program_name.h - how the game names itself in what it says on standard error.
#pragma once

// The command's name, however the game was started.
constexpr const char *PROGRAM_NAME = "gvx";

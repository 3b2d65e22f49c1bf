// The operating-system layer's set-up: the first thing start-up does, and the platform start
// inside the runtime's initialisation.
#pragma once

namespace kaz::sysrt {

// The standard descriptors, fault handlers, then the command-line arguments.
void init_os(int argc, char** argv);

/*
 * Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file or pipe
 * opened later takes its number (reading "standard input" would read that pipe). Standard
 * input and output are opened for reading, standard error for writing: writes to a closed
 * standard output keep failing, as they did.
 */
void open_standard_descriptors();

// Copies the arguments into the runtime record as tracked UTF-8 strings (the system passes
// them as bytes, taken as they are), ended by a null entry.
void init_args(int argc, char** argv);

// The platform start: console output.
void init_platform();

}  // namespace kaz::sysrt

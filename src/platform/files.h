// Files as the DOS file services gave them to the program, on a Linux file
// system: names without regard to case, and nothing but plain files.
#pragma once

#include <cstdio>
#include <string>

namespace pc {

// The file `name` stands for. DOS knows no case in file names, and a folder
// copied from a DOS disk often arrives in lower case: when nothing has
// exactly the name `name`, it stands for the one entry of its folder whose
// name matches its last part without regard to the case of ASCII letters.
// Empty when there is no such entry, or more than one (which to take would be
// a guess). An exact name always wins, whatever it is.
std::string find_file(const std::string& name);

// Whether DOS takes `a` and `b` for the same file name: equal but for the
// case of ASCII letters.
bool same_file_name(const std::string& a, const std::string& b);

// Opens the file find_file gives for reading: `mode` "r" for a text file,
// "rb" for a binary one (any other mode opens nothing). nullptr when it
// cannot be opened. Only a regular file, or a link to one, opens: a FIFO, a
// device or a directory is a file that cannot be opened, so the program never
// waits for a writer or reads a device. Opening never blocks.
//
// In text mode, as DOS read text, a Ctrl-Z (0x1A) ends the file (what
// `COPY CON` leaves at its end), and a UTF-8 byte-order mark at its very
// start, which some editors write, is skipped.
std::FILE* open_file(const char* name, const char* mode);

}  // namespace pc

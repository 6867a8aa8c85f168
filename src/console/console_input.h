// Reading the user's answers from standard input.
//
// Numbers are read as "%d" reads them (leading white space skipped, an
// optional sign, decimal digits; the first character after the number stays
// in the input), with values beyond 32 bits clamped instead of undefined.
// Words are read as " %s" reads them, but never beyond the caller's buffer;
// file names are read a whole line at a time, so they may hold blanks.
// When standard input has ended at a prompt, the program ends cleanly with
// status 0 (end_of_input), so a script that forgets the exit choice never
// makes the menu repeat for ever.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

// Prints " End of input" and ends the program with status 0.
[[noreturn]] void end_of_input();

// Result of reading a number or a word.
enum class Read { ok, bad };

// Reads one integer into *v.  `bad` when the input does not start (after
// white space) with a number: *v is unchanged and at most a lone sign has
// been consumed.  Ends the program when the input ends before a number.
Read read_int(int32_t* v);

// Reads one word (non-blank characters after white space) into buf, which
// holds `size` bytes.  `bad` when the word has `size` characters or more: the
// whole word is consumed and buf is left unchanged.  Ends the program when
// the input ends before a word.
Read read_word(char* buf, std::size_t size);

// Reads one line as a file name into buf, which holds `size` bytes: leading
// and trailing blanks (spaces, tabs) and a final carriage return are not
// part of the name, blanks inside it are.  An empty line (or one of blanks
// only) gives the empty name "", so that the caller can keep the name it
// has; the next line is never taken instead.  The line end is consumed.
// `bad` when the name has `size` characters or more (or more than 511): the
// whole line is consumed and buf holds the start of the name.  Ends the
// program when the input has ended.
Read read_name_line(char* buf, std::size_t size);

// Reads the rest of the current line as the answer to a question and
// returns its first character after blanks ('\0' for an empty line).  Ends
// the program when the input has ended.
char read_answer();

// Discards the line end after an answer: blanks (spaces, tabs, a carriage
// return) and then one line end.  Stops before anything else, which stays
// in the input as the start of the next answer.
void discard_line_end();

// Discards the rest of the current line (after a faulty answer).
void discard_line();

// Discards the rest of the current line, line end included; true when it
// held more than blanks (words the caller ignores).
bool discard_rest_of_line();

// Waits for one character (a key press); ends the program at end of input.
void wait_char();

}  // namespace console

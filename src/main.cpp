// Entry of the program: without arguments the console, which runs until the
// user chooses 10; with arguments one job of the command line.
#include "console/command_line.h"
#include "console/console.h"
#include "records/fatal.h"

int main(int argc, char** argv) {
    records::stop_when_memory_runs_out();
    if (argc > 1) return console::command_line(argc, argv);
    console::console();
    return 0;
}

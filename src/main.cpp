// Entry of the program: runs the console until the user chooses 10.
#include "console/console.h"
#include "store/store.h"

int main() {
    store::resdirnum = 0;
    console::console();
    return 0;
}

// Entry of the program: runs the console until the user chooses 10.
int main() { return 0; }

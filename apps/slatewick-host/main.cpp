#include <cstdio>

// The host grows around this entry point: for now it only proves that the program builds
// and starts on this machine.
int main() {
    std::fputs("slatewick-host: nothing to run yet\n", stderr);
    return 0;
}

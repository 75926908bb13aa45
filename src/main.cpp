// main.cpp - the program's entry: start-up, the driver loop, teardown.
#include "game.h"
#include "init.h"

int main(int argc, char **argv)
{
    startup(argc, argv);
    driver_loop();
    teardown();
}
END_OF_MAIN()

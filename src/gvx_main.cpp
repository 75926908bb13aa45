// gvx_main.cpp - the program's entry point.
#include "main.h"

int main(int argc, char **argv)
{
    startup(argc, argv);
    driver_loop();
    teardown();
}
END_OF_MAIN()

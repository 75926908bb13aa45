// gvx_main.cpp - the program's entry point.
#include "main.h"
#include "window_icon.h"

int main(int argc, char **argv)
{
    use_window_icon();
    startup(argc, argv);
    driver_loop();
    teardown();
}
END_OF_MAIN()

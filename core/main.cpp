// The program's entry: hands the command line to the system layer.
#include "core/sys.h"

int main(int argc, char **argv) { return Sys_Main(argc, argv); }

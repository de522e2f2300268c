/*
 * Hands the command line to program::run together with the name "frmSplash".
 */
#include "program.h"

int main(int argc, char** argv) { return program::run(argc, argv, "frmSplash"); }

// tol-ven: the report viewer program.
#include "viewer/qt/vqt.h"

int main(int argc, char** argv) { return tolvenmain(argc, argv); }

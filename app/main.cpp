#include "app/startup/run.h"

int main(int argc, char** argv) { tolvane::run(argc, argv); }

// The reference of the start-up benchmark: nothing but the loading of the
// libraries it is linked to (see tests/CMakeLists.txt).
int main() { return 0; }

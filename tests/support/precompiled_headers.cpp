// Carries the precompiled header that every test program reuses (tests/CMakeLists.txt); never run.
int main() { return 0; }

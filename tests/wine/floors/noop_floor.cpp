// noop_floor.exe: a static program that does nothing, the floor of the
// program's fixed start-up cost (help, refused command lines).
int main() { return 0; }

// Does nothing and returns 0, leaving only process start and exit.
int main() {}

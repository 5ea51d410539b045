/* A process that starts and does nothing: the floor of a process timing. */
int main(void) { return 0; }

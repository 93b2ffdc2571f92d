// The entry point of every benchmark program. It lives apart because the backend's own headers
// declare a namespace called `main`, which cannot share a file's scope with the function `main`.
int velkora_bench(int argc, char** argv);

int main(int argc, char** argv) { return velkora_bench(argc, argv); }

// A shared library that loads but is no plug-in: it has no entry function.
extern "C" int renderTestNotPlugin() {
    return 1;
}

// A leak of our own code, for the sanitizer-report check: the leak checker's real report of it.
[[gnu::noinline]] int* LeakOfOurs() { return new int[6]{1, 2, 3, 4, 5, 6}; }

int main() {
    static int* volatile kept = LeakOfOurs();
    kept = nullptr;
    return 0;
}

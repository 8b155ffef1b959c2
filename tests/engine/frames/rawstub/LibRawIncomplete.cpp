// A LibRaw that claims 0.22 but has none of the entry points the raw reader calls besides the
// version.
extern "C" int libraw_versionNumber() { return 0x1601; }

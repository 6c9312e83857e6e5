// The embedded interpreter keeps some of its own memory past finalisation; that is Python's,
// not ours. The leak checker of sanitizer builds asks for this list by name.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3\n"; }

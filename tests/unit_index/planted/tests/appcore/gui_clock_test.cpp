// The planted unit test.

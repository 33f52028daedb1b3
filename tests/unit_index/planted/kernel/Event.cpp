// Planted: a unit listed without a test.

// Planted: a unit of the client with its test.

// Planted: a unit listed twice.

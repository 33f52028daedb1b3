// Planted: a unit nobody added to the index.

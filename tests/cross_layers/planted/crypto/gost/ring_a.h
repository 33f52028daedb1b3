// Planted: ring_a's source includes ring_b's header, whose own source
// includes ring_a's: a module circle.
#pragma once

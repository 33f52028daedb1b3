// Planted: a view the floor map does not hold.
#pragma once
